// The English texts, by key. A key is a group, a dot and a name ("nav.workspace", "help.s1.t"); a
// text may hold placeholders such as "{n}". To add a text, add its line here and its Thai line in
// th.ts: the Thai table must have every key of this one, and a test checks both use the same
// placeholders.
export const en = {
  "nav.workspace": "Workspace",
  "nav.ai": "AI Studio",
  "nav.jobs": "Batch Jobs",
  "nav.presets": "Presets",
  "nav.help": "Help",
  "nav.settings": "Settings",
  "common.comingSoon": "Coming Soon",
  "common.cancel": "Cancel",
  "common.open": "Open",
} as const;
