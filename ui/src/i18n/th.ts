// The Thai texts, one for every key of the English table, with the same placeholders.
import type { TextTable } from "./texts";

export const th: TextTable = {
  "nav.workspace": "พื้นที่ทำงาน",
  "nav.ai": "AI Studio",
  "nav.jobs": "งานแบบชุด",
  "nav.presets": "พรีเซ็ต",
  "nav.help": "วิธีใช้",
  "nav.settings": "ตั้งค่า",
  "common.comingSoon": "เร็ว ๆ นี้",
  "common.cancel": "ยกเลิก",
  "common.open": "เปิด",
};
