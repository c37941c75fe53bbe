export const font = "./shared.woff2";
