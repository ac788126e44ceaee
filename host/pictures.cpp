// Pictures and the graphics objects that lend out a device context.
//
// A picture's pixels are 32 bits in a DIB section kept selected in a DC of its own.
#include <algorithm>
#include <memory>

#include "host/dib32.h"
#include "host/host_impl.h"

namespace host {
namespace {

// The largest picture the host makes: 64 Mi pixels (256 MiB).
constexpr int64_t kMaxPicturePixels = int64_t{1} << 26;

void releaseGdi(PictureData& p) {
    if (p.dc != nullptr) {
        SelectObject(p.dc, p.previous);
        DeleteDC(p.dc);
    }
    if (p.bitmap != nullptr) DeleteObject(p.bitmap);
    p = PictureData{};
}

}  // namespace

HostRef Host::Impl::newPicture(int width, int height, int32_t depthAsked, uint32_t fill) {
    if (width < 1 || height < 1 || int64_t{width} * height > kMaxPicturePixels) return nullptr;
    auto data = std::make_unique<PictureData>();
    data->width = width;
    data->height = height;
    data->depthAsked = depthAsked;
    data->bitmap = createDib32(width, height, &data->bits);
    if (data->bitmap == nullptr) return nullptr;
    data->dc = CreateCompatibleDC(nullptr);
    if (data->dc != nullptr) data->previous = SelectObject(data->dc, data->bitmap);
    if (data->dc == nullptr || data->previous == nullptr) {
        releaseGdi(*data);
        return nullptr;
    }
    fillPixels(data->bits, static_cast<size_t>(width) * height, fill);
    HostRef picture = allocate(ObjectKind::Picture, -1);
    if (picture == nullptr) {
        releaseGdi(*data);
        return nullptr;
    }
    find(picture)->picture = data.release();
    return picture;
}

void Host::Impl::releasePicture(PictureData* picture) { releaseGdi(*picture); }

HostRef Host::Impl::newGraphics(HDC dc, HostRef source) {
    HostRef graphics = allocate(ObjectKind::Graphics, -1);
    if (graphics == nullptr) return nullptr;
    find(graphics)->graphics = new GraphicsData{dc, source};
    addRef(source);
    return graphics;
}

PictureData* Host::Impl::pictureOf(HostRef picture) {
    ObjectHeader* header = use(picture);
    if (header == nullptr) return nullptr;
    if (header->kind != ObjectKind::Picture) {
        ++staleReferences;
        return nullptr;
    }
    return header->picture;
}

}  // namespace host
