/*
 * Checks the enhancement step from option handling to finished bytes. Most cases build a synthetic
 * picture with fixture, switch tools on through with, run enhance_image and compare the result
 * with the input or with a second run. plan_enhance, make_enhance_plan and enhance_buffer are also
 * called directly where the decision, the scaling or a bad buffer is the point. The comparisons
 * are mostly exact, so a change that shifts a single byte between thread counts or on an untouched
 * picture fails here. The tests share constant recipes but no mutable state, so they can run in
 * any order.
 */
#include "core/enhance/enhance.h"

#include "core/io/fs.h"
#include "core/codec/probe.h"
#include "core/resample/resample.h"
#include "core/testing/band_fault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <limits>

namespace lumeto {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A small picture with gradients, colour and (for alpha layouts) a mix of opaque, translucent and
// fully transparent pixels.
Image fixture(PixelLayout layout, uint32_t w = 24, uint32_t h = 20) {
  Image img(w, h, layout);
  const unsigned ch = channel_count(layout), bps = bytes_per_sample(layout);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (unsigned c = 0; c < ch; ++c) {
        // The extra 90 right of the middle column makes a vertical edge, and the modulo adds
        // wrap-around jumps, so sharpening and deblurring have detail to work on. Channels are
        // offset by 60, which keeps colour pictures from being grey.
        unsigned v8 = (x * 11 + y * 7 + c * 60 + (x > w / 2 ? 90 : 0)) % 256;
        // Alpha cycles along diagonals: x + y = 3 gives 0, 4 gives 255 and 5 gives 128. A visible
        // pixel thus has fully transparent neighbours, where a blur that ignored alpha would pick
        // up their colour.
        if (has_alpha(layout) && c == ch - 1) v8 = (x + y) % 3 == 0 ? 0 : ((x + y) % 3 == 1 ? 255 : 128);
        uint8_t* p = img.data.data() + ((size_t(y) * w + x) * ch + c) * bps;
        if (bps == 1) {
          *p = uint8_t(v8);
        } else if (bps == 2) {
          // Multiplying by 257 repeats the byte in both halves: 255 becomes 65535 and 128 becomes
          // 32896. The 16-bit picture is therefore an exact widening of the 8-bit one, which
          // WideLayoutsComeBackAsEightBit depends on.
          const uint16_t v = uint16_t(v8 * 257);
          std::memcpy(p, &v, 2);
        } else {
          const float v = float(v8) / 255.0f;
          std::memcpy(p, &v, 4);
        }
      }
  return img;
}

// Takes a plain function pointer, so the lambdas passed in cannot capture anything. The master
// switch is set before the callback runs, so a recipe can still turn it off.
EnhanceOptions with(void (*set)(EnhanceOptions&)) {
  EnhanceOptions o;
  o.enabled = true;
  set(o);
  return o;
}

const PixelLayout kLayouts8[] = {PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgb8, PixelLayout::Rgba8};

TEST(Enhance, IdentityRecipesReturnTheSameBytesAndLayout) {
  // Each recipe asks for nothing in a different way: defaults, a tool with zero strength, a
  // strength without its tool, or a NaN that falls back to zero. All must skip the work, not
  // merely produce a similar picture.
  const EnhanceOptions recipes[] = {
      {},
      with([](EnhanceOptions&) {}),
      with([](EnhanceOptions& o) { o.sharpen.enabled = true; }),  // amount 0
      with([](EnhanceOptions& o) { o.deblur.strength = 100; }),   // deblur off
      with([](EnhanceOptions& o) {
        o.autoSpec.enabled = true;
        o.autoSpec.strength = 0;
      }),
      with([](EnhanceOptions& o) { o.light.brightness = kNaN; }),
      [] {
        EnhanceOptions o;
        o.light.exposure = 2;
        o.sharpen = {true, 100};
        return o;
      }(),  // master off
  };
  // The two wide layouts matter here: with no work to do they must come back wide, since the
  // conversion to 8 bits belongs to the enhancement itself.
  for (PixelLayout l : {PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgb8, PixelLayout::Rgba8, PixelLayout::Rgb16,
                        PixelLayout::Rgba32F})
    for (const EnhanceOptions& o : recipes) {
      EXPECT_FALSE(plan_enhance(o));
      const Image in = fixture(l);
      EXPECT_EQ(enhance_image(in, o).value(), in) << int(l);
    }
}

// The plan cannot see the picture, so it reports work even when the picture turns out to have too
// little to measure. A 3 x 3 picture has 9 samples; the 30 x 30 one has 900 pixels, but with alpha
// 0 throughout none of them counts.
TEST(Enhance, AutomaticStageNeedsSixteenSamples) {
  const EnhanceOptions o = with([](EnhanceOptions& e) { e.autoSpec = {true, 100}; });
  EXPECT_TRUE(plan_enhance(o));
  const Image tiny = fixture(PixelLayout::Rgb8, 3, 3);
  EXPECT_EQ(enhance_image(tiny, o).value(), tiny);
  Image clear = fixture(PixelLayout::Rgba8, 30, 30);
  for (size_t i = 3; i < clear.data.size(); i += 4) clear.data[i] = 0;
  EXPECT_EQ(enhance_image(clear, o).value(), clear);
  // The same recipe on an opaque picture of that size must change it, which shows that the two
  // cases above were held back by their samples and not by the recipe.
  EXPECT_NE(enhance_image(fixture(PixelLayout::Rgb8, 30, 30), o).value(), fixture(PixelLayout::Rgb8, 30, 30));
}

TEST(Enhance, WhichToolsMakeWork) {
  struct Case {
    void (*set)(EnhanceOptions&);
    bool work;
  };
  const Case cases[] = {
      {[](EnhanceOptions& o) { o.light.contrast = 10; }, true},
      {[](EnhanceOptions& o) { o.light.saturation = -1; }, true},
      {[](EnhanceOptions& o) { o.autoSpec.enabled = true; }, true},
      {[](EnhanceOptions& o) {
         o.autoSpec.enabled = true;
         o.autoSpec.strength = kNaN;
       },
       true},  // NaN is 50
      {[](EnhanceOptions& o) {
         o.sharpen = {true, 50};
       },
       true},
      {[](EnhanceOptions& o) {
         o.sharpen = {true, kNaN};
       },
       false},  // NaN amount is 0
      {[](EnhanceOptions& o) { o.deblur.enabled = true; }, true},
      {[](EnhanceOptions& o) {
         o.deblur.enabled = true;
         // A negative strength clamps to 0, so the tool counts as off although its switch is on.
         o.deblur.strength = -5;
       },
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(plan_enhance(with(c.set)), c.work);
}

TEST(Enhance, NormalisationClampsAndDefaults) {
  EnhanceOptions o;
  // The light values are positional: brightness, contrast, saturation and exposure come first.
  // ToneParams uses another order, starting with exposure, so lists cannot be copied from one type
  // to the other.
  o.light = {500, -500, kNaN, 7, 1, 2};
  o.autoSpec.strength = 1000;
  // Amount, radius and threshold follow the switch. NaN falls back to 0, 0.1 rises to the lowest
  // radius 0.3 and 99 drops to 30.
  o.sharpen = {true, kNaN, 0.1f, 99};
  // Here the second flag is autoSigma; with it off, the sigma of 10 is clamped to 4 and the plan
  // below must choose the manual mode.
  o.deblur = {true, false, 10, kNaN};
  const EnhanceOptions n = normalize_enhance_options(o);
  EXPECT_EQ(n.light.brightness, 100);
  EXPECT_EQ(n.light.contrast, -100);
  EXPECT_EQ(n.light.saturation, 0);
  EXPECT_EQ(n.light.exposure, 3);
  EXPECT_EQ(n.autoSpec.strength, 100);
  EXPECT_EQ(n.sharpen.amount, 0);
  EXPECT_FLOAT_EQ(n.sharpen.radius, 0.3f);
  EXPECT_EQ(n.sharpen.threshold, 30);
  EXPECT_EQ(n.deblur.sigma, 4);
  EXPECT_EQ(n.deblur.strength, 70);
  EXPECT_TRUE(n.sharpen.enabled && n.deblur.enabled && !n.deblur.autoSigma);
  // The plan turns percentages into fractions, 70 into 0.7 and 100 into 1, while exposure is
  // already in stops and stays 3. It is built from the raw options, so it also proves that
  // planning normalises by itself.
  const EnhancePlan p = make_enhance_plan(o);
  EXPECT_EQ(p.deblur.mode, DeblurMode::manual);
  EXPECT_FLOAT_EQ(p.deblur.strength, 0.7f);
  EXPECT_FLOAT_EQ(p.light.exposure, 3);
  EXPECT_FLOAT_EQ(p.light.brightness, 1);
}

// Every tool at once, so each pass has to respect alpha.
const EnhanceOptions kEverything = with([](EnhanceOptions& o) {
  o.autoSpec.enabled = true;
  o.light = {20, 30, 40, 0.5f, -20, 20};
  o.sharpen = {true, 150, 1.2f, 0};
  o.deblur = {true, false, 1.5f, 100};
});

TEST(Enhance, AlphaIsNeverWrittenAndTransparentPixelsKeepTheirBytes) {
  for (PixelLayout l : {PixelLayout::La8, PixelLayout::Rgba8})
    for (const EnhanceOptions& o : {kEverything, with([](EnhanceOptions& e) { e.light.exposure = 1; })}) {
      const Image in = fixture(l);
      const Image out = enhance_image(in, o).value();
      ASSERT_EQ(out.layout, l);
      const unsigned ch = channel_count(l);
      // Without this flag the test would pass for an enhancement that did nothing.
      bool changed = false;
      for (size_t i = 0; i < in.pixel_count(); ++i) {
        const uint8_t* a = in.data.data() + i * ch;
        const uint8_t* b = out.data.data() + i * ch;
        EXPECT_EQ(a[ch - 1], b[ch - 1]);
        if (a[ch - 1] == 0) {
          EXPECT_EQ(std::memcmp(a, b, ch), 0);
        }
        changed |= std::memcmp(a, b, ch) != 0;
      }
      EXPECT_TRUE(changed);
    }
}

TEST(Enhance, WideLayoutsComeBackAsEightBit) {
  struct Case {
    PixelLayout in, out;
  };
  const Case cases[] = {{PixelLayout::L16, PixelLayout::Rgb8},    {PixelLayout::La16, PixelLayout::Rgba8},
                        {PixelLayout::Rgb16, PixelLayout::Rgb8},  {PixelLayout::Rgba16, PixelLayout::Rgba8},
                        {PixelLayout::Rgb32F, PixelLayout::Rgb8}, {PixelLayout::Rgba32F, PixelLayout::Rgba8}};
  // Contrast is set so that there is work to do; an identity recipe would hand the wide layout
  // back unchanged.
  const EnhanceOptions o = with([](EnhanceOptions& e) { e.light.contrast = 20; });
  for (const Case& c : cases) {
    const Image out = enhance_image(fixture(c.in), o).value();
    EXPECT_EQ(out.layout, c.out);
    EXPECT_EQ(out.data.size(), out.pixel_count() * channel_count(c.out));
    // The same content given in 8 bits enhances to the same bytes.
    const PixelLayout as8 = has_alpha(c.in) ? (channel_count(c.in) == 2 ? PixelLayout::La8 : PixelLayout::Rgba8)
                                            : (channel_count(c.in) == 1 ? PixelLayout::L8 : PixelLayout::Rgb8);
    // Grey inputs are left out of the byte comparison because L16 comes back as Rgb8 while L8
    // stays L8, so the two images could not be equal even with matching content.
    if (channel_count(c.in) >= 3) {
      EXPECT_EQ(out, enhance_image(fixture(as8), o).value());
    }
  }
}

TEST(Enhance, FlatPicturesStayFlatUnderSharpening) {
  for (PixelLayout l : kLayouts8) {
    Image img(30, 30, l);
    // The fill covers alpha as well, so La8 and Rgba8 are translucent at 140 and take the
    // alpha-weighted blur. With threshold 0 and amount 200, a small error in that weighting would
    // be amplified into a visible change.
    std::fill(img.data.begin(), img.data.end(), uint8_t(140));
    const Image out = enhance_image(img, with([](EnhanceOptions& o) { o.sharpen = {true, 200, 3, 0}; })).value();
    EXPECT_EQ(out, img);
  }
}

TEST(Enhance, SharpenThresholdSparesWeakEdges) {
  auto edge = [](uint8_t lo, uint8_t hi) {
    Image img(20, 10, PixelLayout::L8);
    for (uint32_t y = 0; y < 10; ++y)
      for (uint32_t x = 0; x < 20; ++x) img.row(y)[x] = x < 10 ? lo : hi;
    return img;
  };
  // A blur averages the two sides, so its distance from a pixel cannot exceed the step itself: 25
  // levels stay under the threshold of 30. The step from 60 to 180 is 120 levels high, which
  // leaves room to pass it.
  const EnhanceOptions o = with([](EnhanceOptions& e) { e.sharpen = {true, 200, 1, 30}; });
  EXPECT_EQ(enhance_image(edge(100, 125), o).value(), edge(100, 125));  // 25 levels: below the threshold
  const Image strong = enhance_image(edge(60, 180), o).value();
  // Overshoot is expected on both sides of the step, between columns 9 and 10: the dark side gets
  // darker and the bright side brighter. Column 0 is far enough away to keep its 60.
  EXPECT_LT(strong.row(5)[9], 60);
  EXPECT_GT(strong.row(5)[10], 180);
  EXPECT_EQ(strong.row(5)[0], 60);
}

TEST(Enhance, ThreadCountDoesNotChangeTheResult) {
  for (PixelLayout l : {PixelLayout::Rgb8, PixelLayout::Rgba8}) {
    // Ninety rows do not divide evenly by 64, so that count checks uneven splitting as well as
    // many band borders.
    const Image in = fixture(l, 70, 90);
    const EnhanceOptions tone_only = with([](EnhanceOptions& o) { o.light = {10, 20, 30, 0.3f, -10, 10}; });
    const EnhanceOptions auto_deblur = with([](EnhanceOptions& o) {
      o.autoSpec.enabled = true;
      o.deblur.enabled = true;
    });
    for (const EnhanceOptions& o : {kEverything, tone_only, auto_deblur}) {
      const Image one = enhance_image(in, o, 1).value();
      for (unsigned threads : {2u, 5u, 64u}) EXPECT_EQ(enhance_image(in, o, threads).value(), one) << threads;
    }
  }
}

TEST(Enhance, AnAllocationFailingOnABandThreadFailsThatPictureOnly) {
  const Image in = fixture(PixelLayout::Rgb8, 64, 256);
  const EnhanceOptions recipes[] = {
      with([](EnhanceOptions& o) { o.light.exposure = 1; }),  // the tone mapping alone
      with([](EnhanceOptions& o) {
        o.sharpen = {true, 150, 1.2f, 0};
      }),  // sharpening
      with([](EnhanceOptions& o) {
        o.deblur = {true, false, 1.5f, 100};
      }),  // deblurring
  };
  for (const EnhanceOptions& o : recipes) {
    // The picture goes in by value, so the failed run works on a copy and the input is intact for
    // the runs that follow.
    const Result<Image> failed = testing::fail_a_worker_band([&] { return enhance_image(in, o, 8); });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), core_error(CoreErrorKind::tooLarge, "Not enough memory to process this picture"));
    // Matching the single-band result after a failure shows that the failure left nothing behind
    // that alters later work.
    EXPECT_EQ(enhance_image(in, o, 8).value(), enhance_image(in, o, 1).value());  // and work goes on
  }
}

TEST(Enhance, NoisyPicturesAndWildOptions) {
  // Seeded noise and option values far outside their ranges (NaN and infinities included): every
  // run keeps the size, the layout family and every alpha byte.
  uint32_t seed = 777;
  auto next = [&seed](uint32_t n) {
    // Unsigned arithmetic wraps by definition, so the sequence is the same on each run. The lowest
    // 8 bits are dropped on return because they repeat with a short period in this kind of
    // generator.
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  const float wild[] = {0, 1, -1, 50, -300, 1e9f, kNaN, std::numeric_limits<float>::infinity(), 0.2f, 4};
  auto pick = [&] { return wild[next(std::size(wild))]; };
  for (int round = 0; round < 40; ++round) {
    const PixelLayout l = kLayouts8[next(4)];
    // Sides run from 1 to 40, which covers single-pixel rows and columns but no empty picture.
    Image img(1 + next(40), 1 + next(40), l);
    for (uint8_t& b : img.data) b = uint8_t(next(256));
    EnhanceOptions o;
    o.enabled = true;
    o.autoSpec = {next(2) == 1, pick()};
    o.light = {pick(), pick(), pick(), pick(), pick(), pick()};
    o.sharpen = {next(2) == 1, pick(), pick(), pick()};
    o.deblur = {next(2) == 1, next(2) == 1, pick(), pick()};
    const Image out = enhance_image(img, o, 1 + next(3)).value();
    ASSERT_EQ(out.layout, l);
    ASSERT_EQ(out.data.size(), img.data.size());
    const unsigned ch = channel_count(l);
    if (has_alpha(l)) {
      for (size_t i = ch - 1; i < out.data.size(); i += ch) ASSERT_EQ(out.data[i], img.data[i]) << round;
    }
  }
}

TEST(Enhance, RealPhotograph) {
  const char* root = std::getenv("LUMETO_TESTDATA");
  // An unset variable gives an empty path, so a machine without the pictures skips the test
  // instead of failing it.
  const std::string path = root ? std::string(root) + "/exif-orientation/Landscape_1.jpg" : "";
  if (path.empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "no test pictures";
  LocalFs fs;
  auto pic = open_image(fs, path);
  ASSERT_TRUE(pic.ok());
  // Small enough to stay quick under the sanitizers.
  const Image photo = resample(pic->image, 240, 160, ResampleFilter::lanczos3).value();
  const EnhanceOptions auto_all = with([](EnhanceOptions& o) {
    o.autoSpec.enabled = true;
    o.deblur.enabled = true;
    o.sharpen = {true, 60, 1, 2};
  });
  for (const EnhanceOptions& o : {kEverything, auto_all}) {
    const Image one = enhance_image(photo, o, 1).value();
    EXPECT_EQ(enhance_image(photo, o, 3).value(), one);
    ASSERT_EQ(one.layout, photo.layout);
    ASSERT_EQ(one.data.size(), photo.data.size());
    double diff = 0;
    // The mean absolute difference per byte is a loose check: it catches a result that is
    // unchanged or ruined without fixing the exact look.
    for (size_t i = 0; i < one.data.size(); ++i) diff += std::abs(int(one.data[i]) - int(photo.data[i]));
    diff /= double(one.data.size());
    EXPECT_GT(diff, 0.5);   // something happened
    EXPECT_LT(diff, 60.0);  // but it is still the same photograph
  }
}

TEST(Enhance, MalformedBuffersAreLeftAlone) {
  std::vector<uint8_t> buf(10, 50);
  const std::vector<uint8_t> orig = buf;
  const EnhancePlan plan = make_enhance_plan(kEverything);
  // The size asks for 4 x 4 x 3 = 48 bytes but only 10 exist. The call still reports success, so a
  // caller cannot learn of a mismatch from the status.
  EXPECT_TRUE(enhance_buffer(buf.data(), buf.size(), 4, 4, 3, plan).ok());
  EXPECT_TRUE(enhance_buffer(buf.data(), buf.size(), 0, 4, 3, plan).ok());
  EXPECT_TRUE(enhance_buffer(buf.data(), 0, 0, 0, 3, plan).ok());
  EXPECT_EQ(buf, orig);
  for (PixelLayout l : {PixelLayout::Rgb8, PixelLayout::Rgba16, PixelLayout::Rgb32F}) {
    Image bad(8, 8, l);
    // Five bytes fit none of these sizes. The wide ones must also keep their layout, so the length
    // has to be checked before the conversion to 8 bits.
    bad.data.resize(5);
    EXPECT_EQ(enhance_image(bad, kEverything).value(), bad);
  }
}

}  // namespace
}  // namespace lumeto
