#include <gtest/gtest.h>

#include "core/records/options.h"

namespace lumeto {
namespace {

// The whole default recipe as the export report and the page see it.
constexpr const char* kDefaultRecipeCompact =
    R"({"compress":{"targetBytes":null},)"
    R"("rename":{"enabled":false,"prefix":"","keepName":true,"numbering":true,"start":1,"padding":3,"suffix":"","separator":"_"},)"
    R"("crop":{"enabled":false,"aspect":{"kind":"free"},"rect":{"x":0.0,"y":0.0,"w":1.0,"h":1.0}},)"
    R"("watermark":{"enabled":false,"kind":)"
    R"("text","text":{"content":"","font":"sarabun","bold":false,"sizePct":5.0,"color":[255,255,255],"opacity":0.8,"rotation":0.0,"align":"center","lineSpacing":1.2,"shadow":true},)"
    R"("image":{"path":"","fingerprint":null,"widthPct":20.0,"opacity":0.8,"rotation":0.0},)"
    R"("place":{"anchor":"bottomRight","marginPct":3.0,"custom":null},"mode":"single",)"
    R"("tile":{"pattern":"staggered","spacingPct":45.0,"opacity":0.22,"rotation":-30.0}},)"
    R"("enhance":{"enabled":false,"auto":{"enabled":false,"strength":50.0},)"
    R"("light":{"brightness":0.0,"contrast":0.0,"saturation":0.0,"exposure":0.0,"highlights":0.0,"shadows":0.0},)"
    R"("sharpen":{"enabled":false,"amount":0.0,"radius":1.0,"threshold":3.0},)"
    R"("deblur":{"enabled":false,"auto":true,"sigma":1.5,"strength":70.0}},)"
    R"("refine":{"enabled":false,"transparent":true,"bg":[255,255,255],"decontaminate":false},)"
    R"("autocenter":{"enabled":false,"width":1200,"height":1200,"paddingPct":8.0,"allowUpscale":false,"background":"white","color":[255,255,255],"alphaThreshold":8,"ignoreHaze":true}})";

constexpr const char* kDefaultRecipePretty = R"({
  "compress": {
    "targetBytes": null
  },
  "rename": {
    "enabled": false,
    "prefix": "",
    "keepName": true,
    "numbering": true,
    "start": 1,
    "padding": 3,
    "suffix": "",
    "separator": "_"
  },
  "crop": {
    "enabled": false,
    "aspect": {
      "kind": "free"
    },
    "rect": {
      "x": 0.0,
      "y": 0.0,
      "w": 1.0,
      "h": 1.0
    }
  },
  "watermark": {
    "enabled": false,
    "kind": "text",
    "text": {
      "content": "",
      "font": "sarabun",
      "bold": false,
      "sizePct": 5.0,
      "color": [
        255,
        255,
        255
      ],
      "opacity": 0.8,
      "rotation": 0.0,
      "align": "center",
      "lineSpacing": 1.2,
      "shadow": true
    },
    "image": {
      "path": "",
      "fingerprint": null,
      "widthPct": 20.0,
      "opacity": 0.8,
      "rotation": 0.0
    },
    "place": {
      "anchor": "bottomRight",
      "marginPct": 3.0,
      "custom": null
    },
    "mode": "single",
    "tile": {
      "pattern": "staggered",
      "spacingPct": 45.0,
      "opacity": 0.22,
      "rotation": -30.0
    }
  },
  "enhance": {
    "enabled": false,
    "auto": {
      "enabled": false,
      "strength": 50.0
    },
    "light": {
      "brightness": 0.0,
      "contrast": 0.0,
      "saturation": 0.0,
      "exposure": 0.0,
      "highlights": 0.0,
      "shadows": 0.0
    },
    "sharpen": {
      "enabled": false,
      "amount": 0.0,
      "radius": 1.0,
      "threshold": 3.0
    },
    "deblur": {
      "enabled": false,
      "auto": true,
      "sigma": 1.5,
      "strength": 70.0
    }
  },
  "refine": {
    "enabled": false,
    "transparent": true,
    "bg": [
      255,
      255,
      255
    ],
    "decontaminate": false
  },
  "autocenter": {
    "enabled": false,
    "width": 1200,
    "height": 1200,
    "paddingPct": 8.0,
    "allowUpscale": false,
    "background": "white",
    "color": [
      255,
      255,
      255
    ],
    "alphaThreshold": 8,
    "ignoreHaze": true
  }
})";

TEST(EditOptionsText, DefaultRecipeGolden) {
  EXPECT_EQ(json::to_json(EditOptions{}), kDefaultRecipeCompact);
  EXPECT_EQ(json::to_json(EditOptions{}, true), kDefaultRecipePretty);
}

}  // namespace
}  // namespace lumeto
