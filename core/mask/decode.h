#pragma once
// Decoding a picture together with its fingerprint (image_fingerprint, core/mask/store.h), for the
// work that looks up or stores its mask. The fingerprint is a pass over every decoded byte
// (core/mask/fnv1a.h) that costs a good part of a decode's time; so for a JPEG that needs no turn it
// is taken on a second thread of the compute executor while the decoder writes the rows below, and
// is nearly done when the decode is. Other pictures (PNG, WebP, a JPEG with an EXIF
// turn) are decoded by open_image and their fingerprint is left whole to finish().
//
// The picture, and every error, are open_image's: the same pixels, layout and texts. A streamed
// JPEG's frame comes from `frames` when given (core/mask/kept_buffers.h; the caller hands it back
// there when done), else it is allocated fresh; a picture decoded whole comes from open_image as
// there. Any thread may call it; the result's fingerprint is finished on one thread.
#include <string>

#include "core/base/error.h"
#include "core/codec/probe.h"
#include "core/io/fs.h"
#include "core/mask/kept_buffers.h"
#include "core/mask/store.h"

namespace lumeto {

struct FingerprintedPicture {
  DecodedPicture decoded;
  // Over the rows hashed while decoding; fingerprint.finish(decoded.image) is the picture's.
  PictureFingerprint fingerprint;
};

Result<FingerprintedPicture> open_image_fingerprinted(const FileSystem& fs, const std::string& path,
                                                      KeptBuffers* frames = nullptr);

}  // namespace lumeto
