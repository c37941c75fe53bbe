import { font } from "./shared.js";
export const logo = "/assets/logo.png";
