import { comingSoon } from "../../components/ComingSoon";

export const AiStudioView = comingSoon("nav.ai");
