// One fold of the Inspector's accordion: a header with the tool's switch and a button that shows
// or hides its settings under a one-line summary; and the smaller SubSection inside a section.
// A section opened after it was first shown scrolls itself into view; one open from the start
// does not.
import type { ComponentChildren } from "preact";
import { useEffect, useRef } from "preact/hooks";
import { Icon } from "../../../components/Icon";
import { useT } from "../../../state/hooks";

export type SectionIcon = "refine" | "autocenter" | "crop" | "enhance" | "resize" | "wm" | "compress" | "rename";

const iconPaths: Record<SectionIcon, string> = {
  refine: "M8 7a3 3 0 106 0 3 3 0 00-6 0z M5 20c0-4 3-7 6-7s6 3 6 7 M17 4l3 3",
  autocenter: "M4 9V4h5 M15 4h5v5 M20 15v5h-5 M9 20H4v-5 M9 9h6v6H9z",
  crop: "M6 2v16h16 M2 6h16v16",
  enhance:
    "M12 3v3 M12 18v3 M3 12h3 M18 12h3 M5.6 5.6l2.1 2.1 M16.3 16.3l2.1 2.1 M5.6 18.4l2.1-2.1 M16.3 7.7l2.1-2.1 M12 9a3 3 0 100 6 3 3 0 000-6z",
  resize: "M4 14v6h6 M20 10V4h-6 M4 20l7-7 M20 4l-7 7",
  wm: "M4 17l4-10 4 10 4-10 4 10 M3 21h18",
  compress: "M12 3v7 M9 7l3 3 3-3 M12 21v-7 M9 17l3-3 3 3 M4 12h16",
  rename: "M4 7V5h12v2 M10 5v14 M7 19h6 M15 13h5 M17.5 13v6",
};

export function SectionIconMark({ icon }: { icon: SectionIcon }) {
  return <Icon class="section-icon" path={iconPaths[icon]} />;
}

export interface SectionSwitch {
  checked: boolean;
  disabled?: boolean;
  onChange: (on: boolean) => void;
}

interface SectionProps {
  id: string;
  icon: SectionIcon;
  title: string;
  summary: string;
  toggle?: SectionSwitch;
  open: boolean;
  onOpen: (open: boolean) => void;
  children: ComponentChildren;
}

export function InspectorSection({ id, icon, title, summary, toggle, open, onOpen, children }: SectionProps) {
  const t = useT();
  const root = useRef<HTMLElement>(null);
  const shown = useRef(false);
  useEffect(() => {
    if (!shown.current) {
      shown.current = true;
      return;
    }
    if (!open) return;
    const frame = requestAnimationFrame(() => root.current?.scrollIntoView?.({ block: "nearest", behavior: "smooth" }));
    return () => cancelAnimationFrame(frame);
  }, [open]);
  const off = toggle !== undefined && !toggle.checked;
  return (
    <section ref={root} class={`insp-section${open ? " is-open" : ""}`} data-testid={`section-${id}`}>
      <div class="insp-head">
        {!toggle && <span class="insp-switch-room" aria-hidden="true" />}
        {toggle && (
          <input
            type="checkbox"
            class="insp-switch"
            checked={toggle.checked}
            disabled={toggle.disabled}
            title={t("acc.toggle", { name: title })}
            aria-label={t("acc.toggle", { name: title })}
            onChange={(e) => toggle.onChange(e.currentTarget.checked)}
          />
        )}
        <button
          type="button"
          class="insp-head-button"
          aria-expanded={open}
          aria-label={t("acc.show", { name: title })}
          title={t("acc.show", { name: title })}
          onClick={() => onOpen(!open)}
        >
          <SectionIconMark icon={icon} />
          <span class="insp-head-text">
            <span class="insp-title">{title}</span>
            <span class={`insp-summary${off ? " is-off" : ""}`}>{summary}</span>
          </span>
          <span class="chevron" aria-hidden="true">
            {open ? "▾" : "▸"}
          </span>
        </button>
      </div>
      {open && (
        <div class={`insp-body${off ? " is-off" : ""}`}>
          {off && !toggle?.disabled && <p class="hint insp-off-hint">{t("acc.offHint")}</p>}
          {children}
        </div>
      )}
    </section>
  );
}

interface SubProps {
  title: string;
  open: boolean;
  onOpen: (open: boolean) => void;
  children: ComponentChildren;
}

export function SubSection({ title, open, onOpen, children }: SubProps) {
  return (
    <div class="insp-sub">
      <button type="button" class="insp-sub-head" aria-expanded={open} onClick={() => onOpen(!open)}>
        <span class="chevron" aria-hidden="true">
          {open ? "▾" : "▸"}
        </span>
        {title}
      </button>
      {open && <div class="insp-sub-body">{children}</div>}
    </div>
  );
}
