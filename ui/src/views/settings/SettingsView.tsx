import { comingSoon } from "../../components/ComingSoon";

export const SettingsView = comingSoon("nav.settings");
