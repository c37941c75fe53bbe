// An 18 px line icon on a 24-unit box, drawn in the text colour.
export function Icon({ path, class: cls }: { path: string; class?: string }) {
  return (
    <svg
      class={cls}
      width="18"
      height="18"
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="1.6"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
    >
      <path d={path} />
    </svg>
  );
}
