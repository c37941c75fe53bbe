// The notices and licence texts of the components the program is built with, loaded only when
// Settings' notices card is first opened; each is a module of its own with the text as its
// default export.
const modules = [
  () => import("../../notices/NOTICE-MEDIAPIPE.txt?raw"),
  () => import("../../notices/LICENSE-Apache-2.0.txt?raw"),
  () => import("../../notices/THIRD-PARTY-NOTICES.txt?raw"),
  () => import("../../notices/THIRD-PARTY-NOTICES-LINUX-ADDENDUM.txt?raw"),
  () => import("../../notices/OPEN-SOURCE-LICENSES.txt?raw"),
];

export const NOTICE_SEPARATOR = `\n\n${"=".repeat(10)}\n\n`;

/** All notices in order, joined by a line of ten "=" between blank lines. */
export async function loadNotices(): Promise<string> {
  const texts = await Promise.all(modules.map(async (load) => (await load()).default.trimEnd()));
  return texts.join(NOTICE_SEPARATOR);
}
