import { comingSoon } from "../../components/ComingSoon";

export const WorkspaceView = comingSoon("nav.workspace");
