// The product page's entry (index.html).
import { render } from "preact";
import { AppRoot } from "./app/AppRoot";
import { logUncaughtErrors } from "./ipc/logging";
import "./app/frame.css";

logUncaughtErrors();
render(<AppRoot />, document.getElementById("root")!);
