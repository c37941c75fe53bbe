import { font } from "./shared.js";
import("./selftest-checks.js");
