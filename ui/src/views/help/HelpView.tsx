// The quick guide: six cards in order, the last of which opens the bug report.
import { useT } from "../../state/hooks";
import { BugReportButton } from "../bugreport/BugReportDialog";

const cards = [
  ["help.s1.t", "help.s1.b"],
  ["help.s2.t", "help.s2.b"],
  ["help.s3.t", "help.s3.b"],
  ["help.s4.t", "help.s4.b"],
  ["help.s6.t", "help.s6.b"],
  ["help.s7.t", "help.s7.b"],
] as const;

export function HelpView() {
  const t = useT();
  return (
    <section class="view view-narrow">
      <h1>{t("help.title")}</h1>
      <p class="lead">{t("help.intro")}</p>
      {cards.map(([title, body], i) => (
        <article class="card" key={title}>
          <h2>{t(title)}</h2>
          <p>{t(body)}</p>
          {i === cards.length - 1 && <BugReportButton />}
        </article>
      ))}
    </section>
  );
}
