#include "core/resample/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <thread>

#include "core/image/exif.h"
#include "core/image/scratch.h"
#include "core/parallel/budget.h"
#include "core/testing/band_fault.h"

namespace lumeto {
namespace {

// A busy but deterministic picture: gradients plus a hash, so every tap matters.
Image pattern(uint32_t w, uint32_t h, PixelLayout layout) {
  Image im(w, h, layout);
  const unsigned bps = bytes_per_sample(layout);
  const size_t n = im.data.size() / bps;
  for (size_t i = 0; i < n; ++i) {
    // The product is formed in size_t, so where that has 64 bits v can exceed 255. The byte and
    // 16-bit stores below keep its low bits, and the float store masks it to stay within 0 to 1.
    const uint32_t v = uint32_t((i * 2654435761u) >> 24) ^ uint32_t(i % 97);
    if (bps == 1) im.data[i] = uint8_t(v);
    if (bps == 2) {
      // Samples wider than a byte go in through memcpy because the buffer is bytes; writing
      // through a cast pointer would break the aliasing rules.
      const uint16_t s = uint16_t(v * 257);
      std::memcpy(&im.data[i * 2], &s, 2);
    }
    if (bps == 4) {
      const float f = float(v & 255) / 255.0f;
      std::memcpy(&im.data[i * 4], &f, 4);
    }
  }
  return im;
}

Image constant(uint32_t w, uint32_t h, PixelLayout layout, uint16_t value) {
  Image im(w, h, layout);
  for (size_t i = 0; i < im.data.size() / bytes_per_sample(layout); ++i) {
    if (bytes_per_sample(layout) == 1)
      im.data[i] = uint8_t(value);
    else
      std::memcpy(&im.data[i * 2], &value, 2);
  }
  return im;
}

// The tests that must hold for each kernel loop over this list. It is kept by hand, so a filter
// added to the enum is not covered until it is added here too.
const ResampleFilter kFilters[] = {ResampleFilter::lanczos3, ResampleFilter::catmullRom, ResampleFilter::triangle,
                                   ResampleFilter::box};

TEST(Resample, ConstantPictureStaysExactlyConstant) {
  struct Case {
    PixelLayout layout;
    uint16_t value;
    uint32_t sw, sh, dw, dh;
  };
  const Case cases[] = {
      {PixelLayout::Rgb8, 200, 97, 61, 13, 7},
      {PixelLayout::Rgba8, 255, 40, 30, 97, 71},
      {PixelLayout::L8, 0, 5, 3, 1, 1},
      {PixelLayout::La8, 1, 3, 2, 300, 7},
      {PixelLayout::Rgb16, 65535, 50, 50, 17, 33},
      {PixelLayout::L16, 12345, 9, 9, 31, 4},
  };
  for (const Case& c : cases) {
    for (ResampleFilter f : kFilters) {
      const Image out = resample(constant(c.sw, c.sh, c.layout, c.value), c.dw, c.dh, f).value();
      EXPECT_EQ(out, constant(c.dw, c.dh, c.layout, c.value)) << int(c.layout) << " filter " << int(f);
    }
  }
}

TEST(Resample, SameSizeIsIdentity) {
  // One layout for each sample width: 8, 16 and 32 bits. Lanczos is a fair choice here because any
  // filtering that did run would mix neighbours and show up in the comparison.
  for (PixelLayout l : {PixelLayout::Rgb8, PixelLayout::Rgba16, PixelLayout::Rgb32F}) {
    const Image src = pattern(23, 17, l);
    EXPECT_EQ(resample(src, 23, 17, ResampleFilter::lanczos3).value(), src);
  }
}

TEST(Resample, UnchangedSideIsUntouched) {
  // Only the width halves: with the box kernel each output is the rounded mean of two neighbours
  // of the same row, so the untouched vertical pass must not have moved anything.
  const Image wide = pattern(30, 40, PixelLayout::L8);
  // With 30 columns going to 15, source column k lands in floor(k * 15 / 30), so output x takes
  // columns 2x and 2x + 1.
  const Image half = resample(wide, 15, 40, ResampleFilter::box).value();
  // Adding 1 before halving rounds a half upwards: neighbours 10 and 13 have the mean 11.5 and
  // must give 12.
  for (uint32_t y = 0; y < 40; ++y)
    for (uint32_t x = 0; x < 15; ++x)
      EXPECT_EQ(half.row(y)[x], (wide.row(y)[2 * x] + wide.row(y)[2 * x + 1] + 1) / 2) << x << "," << y;
}

TEST(Resample, BoxDownscaleCountsEverySourcePixelOnce) {
  // Each source pixel lands in exactly one output pixel, whose value is the mean of its pixels.
  struct Case {
    uint32_t in, out;
    std::vector<uint8_t> src, want;
  };
  const Case cases[] = {
      {3, 2, {30, 60, 90}, {45, 90}},  // pixel k goes to floor(k * out / in)
      {4, 2, {0, 10, 20, 30}, {5, 25}},
      {5, 3, {10, 20, 30, 40, 50}, {15, 35, 50}},
      {7, 7, {1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6, 7}},
      {6, 1, {0, 0, 0, 60, 60, 60}, {30}},
  };
  for (const Case& c : cases) {
    Image src(c.in, 1, PixelLayout::L8);
    src.data = c.src;
    EXPECT_EQ(resample(src, c.out, 1, ResampleFilter::box).value().data, c.want) << c.in << " -> " << c.out;
  }
}

TEST(Resample, ThreadCountDoesNotChangeTheResult) {
  struct Case {
    PixelLayout layout;
    uint32_t sw, sh, dw, dh;
  };
  const Case cases[] = {{PixelLayout::Rgb8, 301, 203, 64, 43},
                        {PixelLayout::Rgba8, 50, 70, 123, 151},
                        {PixelLayout::Rgb16, 120, 90, 41, 29},
                        {PixelLayout::Rgba32F, 64, 48, 30, 100}};
  for (const Case& c : cases) {
    const Image src = pattern(c.sw, c.sh, c.layout);
    const Image one = resample(src, c.dw, c.dh, ResampleFilter::lanczos3, 1).value();
    for (unsigned threads : {2u, 3u, 8u})
      EXPECT_EQ(resample(src, c.dw, c.dh, ResampleFilter::lanczos3, threads).value(), one) << threads;
  }
}

TEST(Resample, AnAllocationFailingOnABandThreadIsAnError) {
  const CoreError no_memory = core_error(CoreErrorKind::tooLarge, "Not enough memory to process this picture");
  for (PixelLayout l : {PixelLayout::Rgb8, PixelLayout::Rgba16, PixelLayout::Rgb32F}) {
    const Image src = pattern(300, 200, l);
    const auto whole = testing::fail_a_worker_band(
        [&] { return resample(src, 120, 400, ResampleFilter::lanczos3, 8); });
    ASSERT_FALSE(whole.ok()) << int(l);
    EXPECT_EQ(whole.error(), no_memory);
    const auto part = testing::fail_a_worker_band(
        [&] { return resample_region(src, 600, 400, 100, 0, 300, 400, ResampleFilter::catmullRom, 8); });
    ASSERT_FALSE(part.ok()) << int(l);
    EXPECT_EQ(part.error(), no_memory);
    EXPECT_EQ(resample(src, 120, 400, ResampleFilter::lanczos3, 8).value(),
              resample(src, 120, 400, ResampleFilter::lanczos3, 1).value());  // and work goes on
  }
}

TEST(Resample, EightBitAgreesWithTheFloatComputation) {
  // The 8-bit path runs in fixed point (and vector code where the processor has it); the float
  // path is plain loops. Both must round to within one level of each other, on rows long enough
  // to cross the vector blocks and with tails that are not a multiple of the vector width.
  struct Case {
    uint32_t sw, sh, dw, dh;
  };
  const Case cases[] = {{700, 9, 350, 4}, {5, 300, 3, 7}, {171, 173, 64, 251}, {1300, 3, 999, 2}};
  for (const Case& c : cases) {
    const std::pair<PixelLayout, PixelLayout> pairs[] = {{PixelLayout::Rgb8, PixelLayout::Rgb32F},
                                                         {PixelLayout::Rgba8, PixelLayout::Rgba32F},
                                                         {PixelLayout::L8, PixelLayout::L16},
                                                         {PixelLayout::La8, PixelLayout::La16}};
    for (auto [l8, lf] : pairs) {
      const Image src = pattern(c.sw, c.sh, l8);
      Image fsrc(c.sw, c.sh, lf);
      for (size_t i = 0; i < src.data.size(); ++i) {
        if (bytes_per_sample(lf) == 2) {
          const uint16_t v = uint16_t(src.data[i] * 257);
          std::memcpy(&fsrc.data[i * 2], &v, 2);
        } else {
          const float v = float(src.data[i]) / 255.0f;
          std::memcpy(&fsrc.data[i * 4], &v, 4);
        }
      }
      const Image a = resample(src, c.dw, c.dh, ResampleFilter::lanczos3).value();
      const Image b = resample(fsrc, c.dw, c.dh, ResampleFilter::lanczos3).value();
      int worst = 0;
      for (size_t i = 0; i < a.data.size(); ++i) {
        double v;
        if (bytes_per_sample(lf) == 2) {
          uint16_t u;
          std::memcpy(&u, &b.data[i * 2], 2);
          v = u / 257.0;
        } else {
          float f;
          std::memcpy(&f, &b.data[i * 4], 4);
          v = std::clamp(double(f), 0.0, 1.0) * 255.0;
        }
        worst = std::max(worst, int(std::abs(a.data[i] - std::lround(v))));
      }
      EXPECT_LE(worst, 1) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " layout " << int(l8);
    }
  }
}

// The kernel tables a thread keeps between pictures: resizes of many sizes, filters and regions
// in a row on one thread, with tables reused and dropped, give what each gives on a fresh thread.
TEST(Resample, KeptKernelTablesNeverChangeAResult) {
  struct Case {
    uint32_t dw, dh, x, y, w, h;
    ResampleFilter filter;
  };
  const Case cases[] = {
      {40, 30, 0, 0, 40, 30, ResampleFilter::lanczos3},   {40, 30, 0, 0, 40, 30, ResampleFilter::box},
      {40, 30, 5, 3, 20, 10, ResampleFilter::lanczos3},   {40, 30, 6, 3, 20, 10, ResampleFilter::lanczos3},
      {40, 30, 5, 3, 21, 11, ResampleFilter::lanczos3},   {41, 30, 0, 0, 41, 30, ResampleFilter::lanczos3},
      {30, 40, 0, 0, 30, 40, ResampleFilter::catmullRom}, {40, 31, 0, 0, 40, 31, ResampleFilter::triangle},
      {7, 90, 0, 0, 7, 90, ResampleFilter::lanczos3},     {40, 30, 0, 0, 40, 30, ResampleFilter::catmullRom}};
  const Image src = pattern(123, 97, PixelLayout::Rgb8);
  const auto run = [&](const Case& c) {
    return resample_region(src, c.dw, c.dh, c.x, c.y, c.w, c.h, c.filter).value();
  };
  std::vector<Image> fresh;
  for (const Case& c : cases) std::thread([&] { fresh.push_back(run(c)); }).join();
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(run(cases[i]), fresh[i]) << "case " << i;
    for (size_t i = std::size(cases); i-- > 0;) EXPECT_EQ(run(cases[i]), fresh[i]) << "case " << i << " backwards";
  }
}

TEST(Resample, RegionIsThatPartOfTheWhole) {
  struct Case {
    PixelLayout layout;
    uint32_t sw, sh, dw, dh, x, y, w, h;
  };
  const Case cases[] = {{PixelLayout::Rgb8, 120, 80, 90, 60, 15, 0, 60, 60},
                        {PixelLayout::Rgba8, 33, 47, 200, 100, 7, 13, 50, 1},
                        {PixelLayout::L16, 64, 64, 40, 90, 0, 30, 40, 30},
                        {PixelLayout::Rgb8, 64, 48, 64, 48, 10, 10, 20, 5}};  // same size: a plain cut
  for (const Case& c : cases) {
    const Image src = pattern(c.sw, c.sh, c.layout);
    const Image whole = resample(src, c.dw, c.dh, ResampleFilter::lanczos3).value();
    Image cut(c.w, c.h, c.layout);
    const size_t bpp = bytes_per_pixel(c.layout);
    for (uint32_t r = 0; r < c.h; ++r) std::memcpy(cut.row(r), whole.row(c.y + r) + c.x * bpp, c.w * bpp);
    for (unsigned threads : {1u, 5u})
      EXPECT_EQ(resample_region(src, c.dw, c.dh, c.x, c.y, c.w, c.h, ResampleFilter::lanczos3, threads).value(), cut)
          << c.dw << "x" << c.dh << " at " << c.x << "," << c.y;
  }
}

TEST(Resample, MeanIsPreserved) {
  for (ResampleFilter f : kFilters) {
    // 60x40 is an exact quarter of each side, 37x23 is an uneven reduction and 500x333 an
    // enlargement.
    for (auto [dw, dh] : {std::pair{60u, 40u}, std::pair{37u, 23u}, std::pair{500u, 333u}}) {
      const Image src = pattern(240, 160, PixelLayout::Rgb8);
      const Image out = resample(src, dw, dh, f).value();
      const double ms = std::accumulate(src.data.begin(), src.data.end(), 0.0) / double(src.data.size());
      const double mo = std::accumulate(out.data.begin(), out.data.end(), 0.0) / double(out.data.size());
      // The mean cannot be expected to match exactly: edge pixels may count with a different total
      // weight, and rounding and clipping to 0 to 255 shift it too. Hence the tolerance of two
      // levels.
      EXPECT_NEAR(mo, ms, 2.0) << "filter " << int(f) << " to " << dw << "x" << dh;
    }
  }
}

TEST(Resample, KernelsHaveTheirShape) {
  EXPECT_EQ(resample_kernel(ResampleFilter::lanczos3, 0), 1.0);
  // Only near zero, because pi is not exact in floating point and its computed sine is a tiny
  // nonzero number.
  EXPECT_NEAR(resample_kernel(ResampleFilter::lanczos3, 1), 0.0, 1e-15);
  // This is sinc(1/2) * sinc(1/6) = (2 / pi) * (3 / pi) = 6 / pi^2.
  EXPECT_NEAR(resample_kernel(ResampleFilter::lanczos3, 0.5), 0.6079271018540267, 1e-12);
  EXPECT_EQ(resample_kernel(ResampleFilter::lanczos3, 3), 0.0);
  EXPECT_EQ(resample_kernel(ResampleFilter::catmullRom, 1), 0.0);
  // The outer cubic -0.5x^3 + 2.5x^2 - 4x + 2 gives -1.6875 + 5.625 - 6 + 2 = -0.0625, which
  // binary floating point holds exactly.
  EXPECT_EQ(resample_kernel(ResampleFilter::catmullRom, 1.5), -0.0625);
  EXPECT_EQ(resample_kernel(ResampleFilter::triangle, 0.25), 0.75);
  // The box is half open: it includes -0.5 and excludes 0.5, so a sample lying exactly between two
  // neighbouring boxes belongs to one of them and is not counted twice.
  EXPECT_EQ(resample_kernel(ResampleFilter::box, -0.5), 1.0);
  EXPECT_EQ(resample_kernel(ResampleFilter::box, 0.5), 0.0);
}

TEST(Resample, TinyAndEmptySources) {
  EXPECT_EQ(resample(Image(0, 5, PixelLayout::Rgb8), 3, 2, ResampleFilter::lanczos3).value(),
            Image(3, 2, PixelLayout::Rgb8));
  Image torn(50, 50, PixelLayout::Rgb8);
  torn.data.resize(7);  // never read past
  EXPECT_EQ(resample(torn, 20, 20, ResampleFilter::lanczos3).value(), Image(20, 20, PixelLayout::Rgb8));
  const Image one = constant(1, 1, PixelLayout::Rgb8, 77);
  EXPECT_EQ(resample(one, 9, 4, ResampleFilter::lanczos3).value(), constant(9, 4, PixelLayout::Rgb8, 77));
  // A single bright pixel among dark ones keeps a bright centre when enlarged.
  Image dot = constant(3, 3, PixelLayout::L8, 0);
  dot.data[4] = 255;
  const Image big = resample(dot, 9, 9, ResampleFilter::lanczos3).value();
  EXPECT_GT(big.row(4)[4], 200);
  EXPECT_EQ(big.row(4)[4], *std::max_element(big.data.begin(), big.data.end()));
}

TEST(ResampleOriented, EqualsTurningFirstForEveryOrientation) {
  // Sizes of the upright picture: down on both sides, up on both, one each way, odd everywhere,
  // and a side left as it is; regions as a centre cut leaves them.
  struct Case {
    uint32_t dw, dh, x, y, w, h;
  };
  const Case cases[] = {{13, 9, 0, 0, 13, 9},   {61, 101, 0, 0, 61, 101}, {11, 77, 0, 0, 11, 77},
                        {37, 29, 0, 0, 37, 29}, {29, 37, 3, 5, 17, 21},   {101, 13, 40, 0, 21, 13}};
  const PixelLayout layouts[] = {PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgb8, PixelLayout::Rgba8,
                                 PixelLayout::Rgb16};
  // Rows of a few samples too: the vector loads past a short row's end reach rows further on. A
  // quarter turn resizes bands of sixteen rows along the rows first: a height of whole bands ends
  // on a full one, whose loads reach past the picture's last pixel.
  for (PixelLayout layout : layouts) {
    for (const Image& stored : {pattern(37, 29, layout), pattern(2, 23, layout), pattern(21, 32, layout)}) {
      for (uint8_t o = 1; o <= 8; ++o) {
        const Image upright = apply_orientation(stored, o);
        for (const Case& c : cases) {
          for (ResampleFilter f : {ResampleFilter::lanczos3, ResampleFilter::box}) {
            const Image want = resample_region(upright, c.dw, c.dh, c.x, c.y, c.w, c.h, f).value();
            for (unsigned threads : {1u, 3u}) {
              EXPECT_EQ(resample_region_oriented(stored, o, c.dw, c.dh, c.x, c.y, c.w, c.h, f, threads).value(), want)
                  << "layout " << int(layout) << " orientation " << int(o) << " to " << c.dw << "x" << c.dh
                  << " filter " << int(f) << " threads " << threads << " from " << stored.width;
            }
          }
        }
      }
    }
  }
}

TEST(ResampleOriented, StoredRectTurnsIntoTheUprightRect) {
  const Image stored = pattern(7, 5, PixelLayout::Rgb8);
  for (uint8_t o = 1; o <= 8; ++o) {
    const Image upright = apply_orientation(stored, o);
    // The margins differ on opposite sides: 1 column left and 2 right, 2 rows above and none
    // below. A rectangle mirrored the wrong way would therefore pick other pixels.
    const uint32_t x = 1, y = 2, w = upright.width - 3, h = upright.height - 2;
    const StoredRect r = stored_rect(stored.width, stored.height, o, x, y, w, h);
    // The stored cut takes its size from r, whose width and height are swapped relative to w and h
    // when the orientation swaps the axes.
    Image cut(r.w, r.h, PixelLayout::Rgb8), want(w, h, PixelLayout::Rgb8);
    for (uint32_t row = 0; row < r.h; ++row) std::memcpy(cut.row(row), stored.row(r.y + row) + 3 * r.x, 3 * r.w);
    for (uint32_t row = 0; row < h; ++row) std::memcpy(want.row(row), upright.row(y + row) + 3 * x, 3 * w);
    EXPECT_EQ(apply_orientation(cut, o), want) << int(o);
  }
}

// Rows fed a few at a time, as a decoder gives them, make what resizing the cut whole makes.
TEST(ResampleOriented, StreamedRowsGiveTheWholePicturesResult) {
  struct Case {
    uint32_t dw, dh, x, y, w, h;
  };
  const Case cases[] = {{7, 5, 0, 0, 7, 5},     {45, 60, 0, 0, 45, 60}, {9, 40, 0, 0, 9, 40},
                        {21, 31, 0, 0, 21, 31}, {23, 19, 4, 2, 11, 13}, {70, 9, 30, 0, 19, 9}};
  // Whole bands of colour rows are turned sixteen pixels at a time: a cut of whole blocks that ends
  // at the picture's right edge, and one with a few pixels left over.
  const StoredRect cuts[] = {{0, 0, 37, 29}, {5, 0, 32, 29}, {3, 5, 30, 21}, {0, 11, 37, 1}};
  for (PixelLayout layout : {PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgb8, PixelLayout::Rgba8}) {
    const Image stored = pattern(37, 29, layout);
    const size_t bpp = bytes_per_pixel(layout);
    for (const StoredRect& cut : cuts) {
      Image part(cut.w, cut.h, layout);
      for (uint32_t r = 0; r < cut.h; ++r) std::memcpy(part.row(r), stored.row(cut.y + r) + cut.x * bpp, cut.w * bpp);
      for (uint8_t o = 1; o <= 8; ++o) {
        const bool swap = orientation_swaps_axes(o);
        for (size_t i = 0; i < std::size(cases); ++i) {
          Case c = cases[i];
          // The cut's own size, too: both passes copy.
          if (i == 0) {
            c.dw = c.w = swap ? cut.h : cut.w;
            c.dh = c.h = swap ? cut.w : cut.h;
          }
          for (ResampleFilter f : {ResampleFilter::lanczos3, ResampleFilter::catmullRom}) {
            const Image want = resample_region_oriented(part, o, c.dw, c.dh, c.x, c.y, c.w, c.h, f).value();
            for (uint32_t band : {1u, 7u, StreamingResample::MAX_BAND}) {
              auto stream = StreamingResample::start(stored.width, stored.height, layout, o, cut, c.dw, c.dh, c.x, c.y,
                                                     c.w, c.h, f);
              ASSERT_TRUE(stream);
              for (uint32_t y = 0; y < stored.height; y += band) {
                const uint32_t n = std::min(band, stored.height - y);
                std::memcpy(stream->room(n), stored.row(y), n * stored.width * bpp);
                stream->add(n);
              }
              const Image got = stream->finish();
              EXPECT_EQ(got, want) << "layout " << int(layout) << " cut " << cut.x << "," << cut.y << " orientation "
                                   << int(o) << " to " << c.dw << "x" << c.dh << " band " << band;
            }
          }
        }
      }
    }
  }
}

// A worker streams picture after picture through buffers kept from the last one, whose old rows
// must never show: each result is what a fresh stream outside any scope makes.
TEST(ResampleOriented, StreamingThroughKeptBuffersGivesWhatFreshOnesGive) {
  // Rows of 21000 colour pixels make a window of some megabytes, which a scope keeps.
  const uint32_t sw = 21000, sh = 24;
  const Image pictures[] = {pattern(sw, sh, PixelLayout::Rgb8), constant(sw, sh, PixelLayout::Rgb8, 200)};
  const auto stream = [&](const Image& stored, uint8_t o, uint32_t dw, uint32_t dh) {
    auto s = StreamingResample::start(sw, sh, PixelLayout::Rgb8, o, StoredRect{0, 0, sw, sh}, dw, dh, 0, 0, dw, dh,
                                      ResampleFilter::lanczos3);
    EXPECT_TRUE(s);
    for (uint32_t y = 0; y < sh; y += StreamingResample::MAX_BAND) {
      const uint32_t n = std::min(StreamingResample::MAX_BAND, sh - y);
      std::memcpy(s->room(n), stored.row(y), size_t(n) * sw * 3);
      s->add(n);
    }
    return s->finish();
  };
  struct Case {
    size_t picture;
    uint8_t orientation;
    uint32_t dw, dh;
  };
  const Case cases[] = {{0, 1, 4200, 5}, {1, 1, 4200, 5}, {0, 1, 2100, 3}, {1, 6, 3, 2100}, {0, 1, 4200, 5}};
  std::vector<Image> fresh;
  for (const Case& c : cases) fresh.push_back(stream(pictures[c.picture], c.orientation, c.dw, c.dh));
  MemoryBudget budget(uint64_t(1) << 30);
  ScratchScope scope(budget);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    Image got = stream(pictures[c.picture], c.orientation, c.dw, c.dh);
    EXPECT_EQ(got, fresh[i]) << "case " << i;
    keep_scratch(std::move(got.data));
  }
  EXPECT_GT(scratch_kept_bytes(), 0u);
}

}  // namespace
}  // namespace lumeto
