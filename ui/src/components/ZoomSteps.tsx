// The zoom-out button, the zoom shown in whole percent and the zoom-in button, as the preview and
// the mask editor both offer them. The caller keeps the zoom, its limits and its step, and adds
// its own fit buttons beside these.
interface ZoomStepsProps {
  /** The zoom as a factor, 1 for 100 %. */
  zoom: number;
  buttonClass: string;
  valueClass: string;
  valueTestId: string;
  outLabel: string;
  inLabel: string;
  onOut: () => void;
  onIn: () => void;
  outDisabled?: boolean;
  inDisabled?: boolean;
}

export function ZoomSteps(p: ZoomStepsProps) {
  const step = (glyph: string, label: string, onClick: () => void, disabled?: boolean) => (
    <button type="button" class={p.buttonClass} title={label} aria-label={label} onClick={onClick} disabled={disabled}>
      {glyph}
    </button>
  );
  return (
    <>
      {step("−", p.outLabel, p.onOut, p.outDisabled)}
      <span class={p.valueClass} data-testid={p.valueTestId}>
        {Math.round(p.zoom * 100)}%
      </span>
      {step("+", p.inLabel, p.onIn, p.inDisabled)}
    </>
  );
}
