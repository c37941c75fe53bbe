/*
 * Checks the path from model bytes to finished mask, from single stages up to whole runs. Digest,
 * axis weights, input resampling and mask scaling are compared with known values or with the
 * formula written out plainly. Background removal then runs on a tiny constant graph where the
 * answer can be worked out by hand, and on the embedded model where results are compared with each
 * other or with a stored digest. The slot tests use counting loaders that share one global
 * counter, which has to be reset before each count.
 */
#include "core/model/background.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <tuple>

#include "core/codec/png.h"
#include "core/image/pixels.h"
#include "core/model/embedded_model_data.h"
#include "core/model/prep.h"
#include "core/model/sha256.h"

namespace lumeto {
namespace {

// Only a view of the characters, without a terminating zero, so the string must outlive the span.
std::span<const uint8_t> text(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(ModelDigest, KnownVectorsAndTheEmbeddedFile) {
  EXPECT_EQ(sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex(text("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // These 56 bytes leave no room in a 64-byte block for the padding and the length, so the hash
  // needs a second block.
  EXPECT_EQ(sha256_hex(text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(sha256_hex(embedded_model_file()), EMBEDDED_MODEL_SHA256);
  EXPECT_EQ(embedded_model_file().size(), 249024u);

  // The embedded bytes are read-only, so a copy is damaged. One flipped bit is enough to change
  // the digest, and the loader must stop there instead of handing the bytes to the parser.
  std::vector<uint8_t> damaged(embedded_model_file().begin(), embedded_model_file().end());
  damaged[1000] ^= 1;
  EXPECT_EQ(load_model_bytes(damaged, EMBEDDED_MODEL_SHA256).error().message,
            "embedded model SHA-256 mismatch; the model was NOT loaded");
}

TEST(ModelPrep, AxisWeights) {
  // Cubic at ratio 1: t = 0 gives the source itself.
  const auto same = resample_axis_weights(ModelResample::cubic, 256, 256);
  // Cubic uses four taps per output, and the second one sits on the source pixel itself. At ratio
  // 1 it takes the whole weight, so the picture passes through unchanged.
  ASSERT_EQ(same[5].size(), 4u);
  EXPECT_EQ(same[5][1].index, 5u);
  EXPECT_EQ(same[5][1].weight, 1.0f);
  EXPECT_EQ(same[5][0].weight, 0.0f);
  EXPECT_EQ(same[5][2].weight, 0.0f);
  // One source pixel: every tap clamps to 0 and the weights sum to 1.
  const auto one = resample_axis_weights(ModelResample::cubic, 1, 256);
  for (const auto& taps : one) {
    float sum = 0.0f;
    for (const auto& t : taps) {
      EXPECT_EQ(t.index, 0u);
      sum += t.weight;
    }
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
  }
  // Area at ratio 2 halves; at ratio 100/256 the first row covers part of source row 0 alone.
  const auto half = resample_axis_weights(ModelResample::area, 512, 256);
  // Output 3 covers source positions 6 to 8, which is pixels 6 and 7 with half the weight each.
  ASSERT_EQ(half[3].size(), 2u);
  EXPECT_EQ(half[3][0].index, 6u);
  EXPECT_EQ(half[3][0].weight, 0.5f);
  EXPECT_EQ(half[3][1].weight, 0.5f);
  const auto up = resample_axis_weights(ModelResample::area, 100, 256);
  // Output 0 covers 0 to 0.39 of source pixel 0. The weight is still 1 because the weights are
  // scaled to the covered length; otherwise enlarged pictures would come out darker.
  ASSERT_EQ(up[0].size(), 1u);
  EXPECT_EQ(up[0][0].index, 0u);
  EXPECT_EQ(up[0][0].weight, 1.0f);

  // 16 bytes are exactly a 2 × 2 RGBA picture. The calls below fail in turn for a target side of
  // 0, for a 3 × 2 picture that would need 24 bytes, and for a callback that cancels at once.
  const std::vector<uint8_t> px(4 * 4, 200);
  EXPECT_EQ(std::get<std::string>(prepare_model_input(px, 2, 2, 0, 256, ModelResample::cubic, {})), "zero-sized image");
  EXPECT_EQ(std::get<std::string>(prepare_model_input(px, 3, 2, 256, 256, ModelResample::cubic, {})),
            "pixel buffer length does not match width x height x 4");
  EXPECT_TRUE(std::holds_alternative<PrepCancelled>(
      prepare_model_input(px, 2, 2, 256, 256, ModelResample::cubic, [] { return true; })));
  // A flat picture must stay flat at any size, as the weights of each output sum to 1 and rounding
  // brings the result back to 200.
  const auto rgb = std::get<std::vector<uint8_t>>(prepare_model_input(px, 2, 2, 3, 3, ModelResample::cubic, {}));
  for (uint8_t v : rgb) EXPECT_EQ(v, 200);
}

TEST(ModelPrep, BothPassesAsWritten) {
  // The two passes written out sample by sample, against the resampling on pictures of both modes.
  for (const auto& [w, h, mode] :
       {std::tuple{300u, 170u, ModelResample::area}, std::tuple{61u, 256u, ModelResample::cubic},
        std::tuple{1000u, 7u, ModelResample::area}}) {
    std::vector<uint8_t> rgba(size_t{w} * h * 4);
    // Keeps bits 24 to 31 of the product, which gives varied but repeatable bytes: i = 1 gives 158
    // and i = 2 gives 60.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
    const auto got = std::get<std::vector<uint8_t>>(prepare_model_input(rgba, w, h, 256, 256, mode, {}));
    const AxisWeights hx = resample_axis_weights(mode, w, 256), vy = resample_axis_weights(mode, h, 256);
    // The horizontal pass comes first and keeps all h source rows, now 256 wide, as unrounded
    // floats. Alpha is dropped here. Rounding between the passes, or swapping them, could change
    // the final bytes, which are compared exactly.
    std::vector<float> mid(size_t{h} * 256 * 3, 0.0f);
    for (size_t r = 0; r < h; ++r)
      for (size_t o = 0; o < 256; ++o)
        for (const AxisTap& t : hx[o])
          for (size_t c = 0; c < 3; ++c)
            mid[(r * 256 + o) * 3 + c] += static_cast<float>(rgba[(r * w + t.index) * 4 + c]) * t.weight;
    for (size_t q = 0; q < 256; ++q)
      for (size_t k = 0; k < 256 * 3; ++k) {
        float acc = 0.0f;
        for (const AxisTap& t : vy[q]) acc += mid[t.index * 256 * 3 + k] * t.weight;
        // Adding 0.5 before the floor rounds to nearest, so 199.5 becomes 200. The clamp is needed
        // because cubic weights can be negative and push a sum outside the range of a byte.
        ASSERT_EQ(got[q * 256 * 3 + k], static_cast<uint8_t>(std::clamp(std::floor(acc + 0.5f), 0.0f, 255.0f)))
            << w << "x" << h << " at " << q << "," << k;
      }
  }
}

TEST(ModelPrep, MaskUpsampling) {
  std::vector<float> v(65536);
  // Each value is its column divided by 255, so at the same size a mask byte equals its column
  // number: index 256 + 100 is row 1, column 100, and gives 100.
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i % 256) / 255.0f;
  v[0] = 2.0f;  // clamped to 1
  auto same = upsample_mask(v, 256, 256, {});
  ASSERT_TRUE(same);
  EXPECT_EQ((*same)[0], 255);
  EXPECT_EQ((*same)[1], 1);
  EXPECT_EQ((*same)[256 + 100], 100);
  // 512 wide: column 0 clamps to source 0, column 1 sits a quarter past it.
  std::vector<float> ramp(65536);
  // All rows are alike, so the height of 1 has no effect and only the horizontal positions matter.
  // Column 1 of 512 maps to 1.5 × 0.5 − 0.5 = 0.25 and column 3 to 1.25.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i % 256) * 0.002f;
  auto wide = upsample_mask(ramp, 512, 1, {});
  ASSERT_TRUE(wide);
  EXPECT_EQ((*wide)[0], 0);
  EXPECT_EQ((*wide)[1], static_cast<uint8_t>(std::floor(0.25f * 0.002f * 255.0f + 0.5f)));
  EXPECT_EQ((*wide)[3], static_cast<uint8_t>(std::floor(0.002f * 1.25f * 255.0f + 0.5f)));
  // Every size against the formula written out pixel by pixel.
  std::vector<float> any(65536);
  // The values run from -0.1 to 1.1, so some fall outside 0 to 1 and the clamp is exercised at
  // both ends.
  for (size_t i = 0; i < any.size(); ++i) any[i] = static_cast<float>((i * 2654435761u) % 1201) / 1000.0f - 0.1f;
  for (const auto& [w, h] :
       {std::pair{1u, 1u}, std::pair{7u, 300u}, std::pair{513u, 97u}, std::pair{1600u, 3u}, std::pair{256u, 256u}}) {
    auto got = upsample_mask(any, w, h, {});
    ASSERT_TRUE(got);
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) {
        // Pixel centres are mapped onto the 256-wide grid and held inside it. With h = 1 the only
        // row maps to 127.5, an even blend of rows 127 and 128.
        const float sy = std::clamp(256.0f / static_cast<float>(h) * (static_cast<float>(y) + 0.5f) - 0.5f, 0.0f,
                                    255.0f);
        const float sx = std::clamp((static_cast<float>(x) + 0.5f) * (256.0f / static_cast<float>(w)) - 0.5f, 0.0f,
                                    255.0f);
        const auto y0 = static_cast<size_t>(std::floor(sy)), x0 = static_cast<size_t>(std::floor(sx));
        // At the last row or column the neighbour would be index 256, so it is held at 255 and the
        // edge blends with itself.
        const size_t y1 = std::min<size_t>(y0 + 1, 255), x1 = std::min<size_t>(x0 + 1, 255);
        const float fy = sy - static_cast<float>(y0), fx = sx - static_cast<float>(x0);
        // Blends along the row first and then between the rows, and clamps only the final value.
        // Keep this order of float operations: another one can round differently and move a byte
        // by one.
        const float upper = (any[y0 * 256 + x1] - any[y0 * 256 + x0]) * fx + any[y0 * 256 + x0];
        const float lower = (any[y1 * 256 + x1] - any[y1 * 256 + x0]) * fx + any[y1 * 256 + x0];
        const float p = std::clamp((lower - upper) * fy + upper, 0.0f, 1.0f);
        ASSERT_EQ((*got)[y * w + x], static_cast<uint8_t>(std::floor(p * 255.0f + 0.5f)))
            << w << "x" << h << " at " << x << "," << y;
      }
  }
  // The source must hold the full 256 × 256 values, and neither target side may be 0.
  EXPECT_EQ(upsample_mask(std::span(v).first(100), 4, 4, {}).error().message, "bad mask size");
  EXPECT_EQ(upsample_mask(v, 0, 4, {}).error().message, "bad mask size");
  EXPECT_EQ(upsample_mask(v, 4, 4, [] { return true; }).error().kind, CoreErrorKind::cancelled);
}

// A graph whose output is a 1×1 convolution of the input with this bias.
TfliteModel constant_model(float bias) {
  TfliteModel m;
  // Tensor 0 is the input, 1 the output, 2 the 1 × 1 kernel over three channels and 3 the bias.
  // With an all-zero kernel each output value is the bias, whatever finite picture goes in.
  m.shapes = {{1, 256, 256, 3}, {1, 256, 256, 1}, {1, 1, 1, 3}, {1}};
  // Both constant lists need one entry per shape, or the graph refuses the model with a missing
  // tensor. The input and output stay empty because they are computed, not stored.
  m.float_consts = {std::nullopt, std::nullopt, std::vector<float>{0, 0, 0}, std::vector<float>{bias}};
  m.int_consts.resize(4);
  GraphOp op;
  op.kind = OpKind::Conv2D;
  op.padding = ConvPadding::Valid;
  op.stride_h = op.stride_w = 1;
  op.inputs = {0, 2, 3};
  op.output = 1;
  m.ops = {op};
  m.output = 1;
  return m;
}

PreparedGraph constant_graph(float bias) {
  return PreparedGraph(std::make_shared<const TfliteModel>(constant_model(bias)));
}

TEST(BackgroundRemoval, ChecksAndAnswers) {
  const PreparedGraph m(std::make_shared<const TfliteModel>(constant_model(0.5f)));
  CancelFlag cancel = make_cancel_flag();
  const std::vector<uint8_t> opaque(3 * 2 * 4, 255);
  auto error = [](const BackgroundResult& r) { return std::get<CoreError>(r); };
  EXPECT_EQ(error(remove_background(m, opaque, 0, 2, cancel)),
            core_error(CoreErrorKind::invalidOptions, "image has zero size"));
  EXPECT_EQ(error(remove_background(m, opaque, 3, 3, cancel)).message,
            "pixel buffer length does not match width x height x 4");
  // 2^31 × 2^31 is 2^62 pixels, one more than the cap allows. The next call has 2^61, which passes
  // the cap and then fails because the buffer is empty.
  EXPECT_EQ(error(remove_background(m, {}, 1u << 31, 1u << 31, cancel)),
            core_error(CoreErrorKind::tooLarge, "image too large"));
  EXPECT_EQ(error(remove_background(m, {}, 1u << 30, 1u << 31, cancel)).kind, CoreErrorKind::invalidOptions);
  auto mask = remove_background(m, opaque, 3, 2, cancel);
  ASSERT_TRUE(std::holds_alternative<std::vector<uint8_t>>(mask));
  // A bias of 0.5 gives 0.5 × 255 + 0.5 = 128 for all six pixels.
  EXPECT_EQ(std::get<std::vector<uint8_t>>(mask), std::vector<uint8_t>(6, 128));
  auto clear = opaque;
  // Byte 7 is the alpha of the second pixel. A single value of 254 is enough to count as
  // transparency.
  clear[7] = 254;
  EXPECT_TRUE(std::holds_alternative<HasTransparency>(remove_background(m, clear, 3, 2, cancel)));
  EXPECT_EQ(error(remove_background(constant_graph(NAN), opaque, 3, 2, cancel)).message,
            "model output contains NaN or infinity");
  // The picture still has its transparent pixel, so this also fixes the order: cancellation is
  // answered before the alpha scan.
  cancel->store(1);
  EXPECT_EQ(error(remove_background(m, clear, 3, 2, cancel)), core_error(CoreErrorKind::cancelled, "Cancelled"));
}

TEST(BackgroundRemoval, TheEmbeddedModelOnAFlatPicture) {
  ModelSlot slot;
  auto model = slot.get();
  ASSERT_TRUE(model) << model.error().message;
  // Filling with 255 makes the picture opaque as well, so the alpha scan lets it through to the
  // model. Only the mask's size is checked, not what the model sees in a blank picture.
  const std::vector<uint8_t> grey(300 * 200 * 4, 255);
  auto mask = remove_background(**model, grey, 300, 200, make_cancel_flag());
  ASSERT_TRUE(std::holds_alternative<std::vector<uint8_t>>(mask));
  EXPECT_EQ(std::get<std::vector<uint8_t>>(mask).size(), 300u * 200u);
}

TEST(BackgroundRemoval, DecodedPicturesGiveTheMaskOfTheirRgbaForm) {
  ModelSlot slot;
  auto model = slot.get();
  ASSERT_TRUE(model) << model.error().message;
  // A 301-pixel-wide RGB picture reads its last pixel at the very end of the buffer.
  Image rgb(301, 203, PixelLayout::Rgb8), grey(90, 40, PixelLayout::L8);
  for (size_t i = 0; i < rgb.data.size(); ++i) rgb.data[i] = uint8_t((i * 7919u) >> 5);
  for (size_t i = 0; i < grey.data.size(); ++i) grey.data[i] = uint8_t(i * 13u);
  // The RGB picture is read in place at 3 bytes per pixel, while the grey one takes the conversion
  // path. Both must give the mask of their RGBA form exactly.
  for (const Image* picture : {&rgb, &grey}) {
    const Image rgba = to_rgba8(*picture);
    const auto direct = remove_background(**model, *picture, make_cancel_flag());
    const auto via_rgba = remove_background(**model, rgba.data, rgba.width, rgba.height, make_cancel_flag());
    ASSERT_TRUE(std::holds_alternative<std::vector<uint8_t>>(direct));
    EXPECT_EQ(std::get<std::vector<uint8_t>>(direct), std::get<std::vector<uint8_t>>(via_rgba));
    // The mode is fixed here so that only the pixel layouts differ. Inside remove_background the
    // 90 × 40 picture would be resampled as cubic.
    const ModelResample mode = ModelResample::area;
    const auto from_rgb = prepare_model_input(to_rgb8(*picture).data, 3, picture->width, picture->height, 256, 256,
                                              mode, {});
    const auto from_rgba = prepare_model_input(rgba.data, picture->width, picture->height, 256, 256, mode, {});
    ASSERT_TRUE(std::holds_alternative<std::vector<uint8_t>>(from_rgb));
    EXPECT_EQ(std::get<std::vector<uint8_t>>(from_rgb), std::get<std::vector<uint8_t>>(from_rgba));
  }
  // The pixels are left as the constructor made them, and the test counts on at least one alpha
  // being below 255.
  Image clear(20, 10, PixelLayout::Rgba8);
  EXPECT_TRUE(std::holds_alternative<HasTransparency>(remove_background(**model, clear, make_cancel_flag())));
  const CancelFlag stop = make_cancel_flag();
  stop->store(1);
  const auto cancelled = remove_background(**model, rgb, stop);
  ASSERT_TRUE(std::holds_alternative<CoreError>(cancelled));
  EXPECT_EQ(std::get<CoreError>(cancelled).kind, CoreErrorKind::cancelled);
}

TEST(BackgroundRemoval, APersonsMaskFileIsPinned) {
  // A head and shoulders on a noisy wall, of an odd size: the mask and its PNG, byte for byte as
  // stored by earlier builds, also when the mask is made in a buffer left over from another one.
  ModelSlot slot;
  auto model = slot.get();
  ASSERT_TRUE(model) << model.error().message;
  const uint32_t w = 1203, h = 797;
  Image picture(w, h, PixelLayout::Rgb8);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // The head is an ellipse around (600, 260) with half-axes of 150 and 190 pixels.
      const double dx = (x - 600.0) / 150.0, dy = (y - 260.0) / 190.0;
      // The shoulders begin below row 420 and widen by one pixel on each side every three rows: at
      // row 720 the half-width is 250 + 100 = 350. Testing y > 420 first keeps the unsigned
      // subtraction from wrapping.
      const bool person = dx * dx + dy * dy <= 1.0 || (y > 420 && std::abs(int(x) - 600) < 250 + int(y - 420) / 3);
      // The top five bits of the 32-bit mix give 0 to 31, so the grain lies between -16 and 15 and
      // is the same on every run.
      const int grain = int(((x * 2654435761u) ^ (y * 40503u)) >> 27) - 16;
      uint8_t* p = picture.row(y) + size_t{x} * 3;
      p[0] = uint8_t(std::clamp((person ? 200 : 140) + grain, 0, 255));
      p[1] = uint8_t(std::clamp((person ? 150 : 150) + grain, 0, 255));
      p[2] = uint8_t(std::clamp((person ? 120 : 165) + grain, 0, 255));
    }
  const auto fresh = remove_background(**model, picture, make_cancel_flag());
  // The buffer is nine bytes too long and filled with 0x5A, so a leftover byte or a length that
  // was not trimmed would make the two masks differ.
  const auto reused = remove_background(**model, picture, make_cancel_flag(), std::vector<uint8_t>(w * h + 9, 0x5A));
  ASSERT_TRUE(std::holds_alternative<std::vector<uint8_t>>(fresh));
  ASSERT_TRUE(std::holds_alternative<std::vector<uint8_t>>(reused));
  const auto& mask = std::get<std::vector<uint8_t>>(fresh);
  EXPECT_EQ(std::get<std::vector<uint8_t>>(reused), mask);
  auto png = encode_grey_png(mask, w, h);  // what the mask store writes (encode_mask_png)
  ASSERT_TRUE(png);
  // The digest covers the whole chain, so a change in resampling, operator arithmetic, mask
  // rounding or PNG encoding that alters one byte of the file fails here.
  EXPECT_EQ(sha256_hex(*png), "3c76c6db95e293f89773359e5ea352360c528e0463ab60efcc2246f4fbd91bcb");
}

// A loader is a plain function pointer and cannot capture anything, so the counter is global. It
// is atomic because the slot may call the loader from any of the test's threads.
std::atomic<int> loads{0};
Result<TfliteModel> counted_failing_load() {
  ++loads;
  return core_error(CoreErrorKind::internal, "no model");
}
Result<TfliteModel> counted_load() {
  ++loads;
  // Holds the slot's lock for a while, so the other threads are likely to arrive during the load
  // and have to wait for it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return constant_model(0.0f);
}

TEST(BackgroundRemoval, TheSlotLoadsOnceAndRetriesAFailure) {
  loads = 0;
  ModelSlot failing(&counted_failing_load);
  // A failure is not remembered: each call runs the loader again, which makes two loads, and the
  // slot stays empty.
  EXPECT_FALSE(failing.get());
  EXPECT_FALSE(failing.get());
  EXPECT_EQ(loads, 2);
  EXPECT_FALSE(failing.loaded());

  loads = 0;
  ModelSlot slot(&counted_load);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { EXPECT_TRUE(slot.get()); });
  // All threads must finish before the counter is read and before the slot they refer to is
  // destroyed.
  for (auto& t : threads) t.join();
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(slot.loaded());
}

}  // namespace
}  // namespace lumeto
