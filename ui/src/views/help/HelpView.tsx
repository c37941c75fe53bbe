import { comingSoon } from "../../components/ComingSoon";

export const HelpView = comingSoon("nav.help");
