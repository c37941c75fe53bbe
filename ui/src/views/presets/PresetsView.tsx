import { comingSoon } from "../../components/ComingSoon";

export const PresetsView = comingSoon("nav.presets");
