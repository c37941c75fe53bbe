// The self-test page's entry (selftest.html).
import { render } from "preact";
import { logUncaughtErrors } from "../ipc/logging";
import { SelftestPage } from "./SelftestPage";
import "./selftest.css";

logUncaughtErrors();
render(<SelftestPage />, document.getElementById("root")!);
