import("./gone-chunk.js");
