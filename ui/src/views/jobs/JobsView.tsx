import { comingSoon } from "../../components/ComingSoon";

export const JobsView = comingSoon("nav.jobs");
