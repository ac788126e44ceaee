// The standard scene: surfaces, tiles and sprites played through the host, and given back.
#include "tests/reliability/standard_scene.h"

#include "platform/win32.h"
#include "tests/support/held_contexts.h"

using host::Value;
using host::ValueType;

namespace {

Value pictureValue(HostRef picture) { return Value::object(picture, ValueType::Picture); }
Value spriteValue(HostRef sprite) { return Value::object(sprite, ValueType::Sprite); }

// A picture of one colour with a pure white (transparent) band across its top rows.
HostRef bandedPicture(host::Host& host, int width, int height, uint32_t colour) {
    HostRef picture = host.newPicture(width, height, colour);
    // A refused picture goes back as null, before its pixels are touched.
    if (picture == nullptr) return nullptr;
    uint32_t* bits = host.pictureBits(picture);
    // The division drops any remainder: a 20x20 picture gets 5 white rows (100 pixels), a 16x24
    // one gets 6 (96 pixels).
    for (int i = 0; i < width * (height / 4); ++i) bits[i] = 0x00FFFFFF;
    return picture;
}

}  // namespace

// The pictures are made here rather than in play(), so a fault armed between the two strikes only
// what play() and later calls do.
StandardScene::StandardScene(host::Host& host, host::Window& window) : host_(host), window_(window) {
    backdrop_ = host_.newPicture(100, 70, 0x00336699);
    for (int y = 0; y < 70; y += 10) {
        for (int x = 0; x < 100; ++x) host_.pictureBits(backdrop_)[y * 100 + x] = 0x00CC9933;
    }
    picA_ = bandedPicture(host_, 20, 20, 0x00FF0000);
    picB_ = bandedPicture(host_, 16, 24, 0x0000FF00);
    probePic_ = host_.newPicture(8, 8, 0x000000FF);
    tileInk_ = host_.newPicture(8, 8, 0x00FFFF00);
}

// Harmless after an explicit close(), which leaves every handle null and the sprite list empty.
StandardScene::~StandardScene() { close(); }

// Skips a null or dead object, so the scene plays on when an earlier step could not make it. Only
// the object is checked, not the arguments.
void StandardScene::call(HostRef object, const char* method, const std::vector<Value>& args) {
    if (object == nullptr || !host_.alive(object)) return;
    host_.call(object, method, args);
}

// The reference is listed even when it is null, so loops over sprites_ test each entry. close()
// gives it back.
HostRef StandardScene::sprite(HostRef control, HostRef picture, int x, int y) {
    Value made = host_.call(control, "NewSprite", {pictureValue(picture), Value::of(x), Value::of(y)});
    sprites_.push_back(made.ref);
    return made.ref;
}

void StandardScene::setGroup(HostRef sprite, int group) {
    if (sprite != nullptr) host_.set(sprite, "Group", Value::of(group));
}

// Meant for one call per scene: a_ and b_ are assigned anew, and close() knows only the latest
// pair. The handlers capture nothing but this, because frame() and probe() can raise them after
// play() has returned.
void StandardScene::play(int frames) {
    runFrames_ = frames;
    auto paintTile = [this](HostRef, const std::vector<Value>& args) {
        ++tiles_;
        HDC dc = host_.graphicsDC(args[0].ref);  // null when the module was given no graphics
        if (dc != nullptr) BitBlt(dc, 4, 4, 8, 8, host_.pictureDC(tileInk_), 0, 0, SRCCOPY);
    };
    auto nextFrame = [this](HostRef control, const std::vector<Value>&) {
        ++frames_;
        for (size_t i = 0; i < sprites_.size(); ++i) {
            HostRef s = sprites_[i];
            if (s == nullptr || !host_.alive(s)) continue;
            const int32_t x = host_.get(s, "X").integer;
            // Even entries go 3 right and odd ones 2 left, so neighbours pass through each other:
            // s1 and s2 start at 10 and 14 and stand at 13 and 12 one frame later.
            host_.set(s, "X", Value::of(x + (i % 2 == 0 ? 3 : -2)));
        }
        switch (frames_ % 8) {
            case 2: host_.call(control, "Scroll", {Value::of(5), Value::of(-3)}); break;
            case 3: host_.call(control, "KeyTest", {Value::of(VK_SPACE)}); break;
            case 4: host_.call(control, "Update"); break;  // nested: no second NextFrame
            case 5:  // nested in Run: returns at once (in an Update it would loop without NextFrame)
                if (inRun_) host_.call(control, "Run");
                break;
            default: break;
        }
        // With frames at 0 or below this handler never ends the Run.
        if (runFrames_ > 0 && frames_ >= runFrames_) host_.call(control, "Stop");
    };
    auto collision = [this](HostRef, const std::vector<Value>& args) {
        ++collisions_;
        // Changes a group from inside the Collision call, but only the first time, so later passes
        // keep their groups.
        if (!regrouped_ && args[0].ref != nullptr) {
            regrouped_ = true;
            host_.set(args[0].ref, "Group", Value::of(3));
        }
    };

    a_ = host_.addControl(window_, "SpriteSurface", 8, 8, 200, 150,
                          {{"PaintTile", paintTile}, {"NextFrame", nextFrame}, {"Collision", collision}});
    b_ = host_.addControl(window_, "SpriteSurface", 300, 8, 160, 120, {{"PaintTile", paintTile}});
    host_.set(a_, "Backdrop", pictureValue(backdrop_));
    host_.set(a_, "Depth", Value::of(16));
    host_.set(a_, "FrameSpeed", Value::of(0));

    // s1 and s2 overlap in opaque pixels from the start: below both white bands they share x 14 to
    // 29 and y 18 to 29.
    HostRef s1 = sprite(a_, picA_, 10, 10);
    HostRef s2 = sprite(a_, picB_, 14, 12);
    HostRef s3 = sprite(a_, picA_, 120, 60);
    setGroup(s1, 1);
    setGroup(s2, 2);
    setGroup(s3, -1);
    // Takes the other way onto a surface: created alone, given its properties, then attached.
    HostRef s4 = host_.newInstance("Sprite");
    sprites_.push_back(s4);
    host_.set(s4, "Image", pictureValue(picB_));
    host_.set(s4, "X", Value::of(118));
    host_.set(s4, "Y", Value::of(66));
    host_.call(a_, "Attach", {spriteValue(s4)});
    setGroup(s4, 1);

    host_.paint(a_);
    // Set before the call because NextFrame is raised while Run is still going.
    inRun_ = true;
    call(a_, "Run");
    inRun_ = false;

    host_.set(a_, "Depth", Value::of(32));  // rebuild
    call(a_, "Scroll", {Value::of(-70), Value::of(64)});
    call(a_, "PaintTile", {Value::of(0), Value::of(0)});
    // call() would pass a null sprite on as the argument, hence the separate test.
    if (s2 != nullptr) call(b_, "Attach", {spriteValue(s2)});  // across surfaces
    call(b_, "Update");
    call(a_, "Update");
    if (s1 != nullptr) host_.set(s1, "Image", pictureValue(picB_));
    if (s3 != nullptr) host_.set(s3, "Image", pictureValue(nullptr));
    // s3 stays in sprites_, so close() still gives its reference back if it is alive.
    call(s3, "Close");
    host_.set(a_, "Backdrop", pictureValue(nullptr));
    host_.set(a_, "SurfaceWidth", Value::of(230));  // resize: the next frame rebuilds
    host_.set(a_, "SurfaceHeight", Value::of(170));
    call(a_, "Update");
    host_.paint(a_);
}

void StandardScene::frame(uint32_t seed) {
    for (size_t i = 0; i < sprites_.size(); ++i) {
        HostRef s = sprites_[i];
        if (s == nullptr || !host_.alive(s)) continue;
        // The remainder is taken unsigned and then shifted, giving -3 to 3 here and -2 to 2 for
        // dy. Seed 100 moves the first sprite by -1 and 0, the second by -2 and -1.
        const int32_t dx = static_cast<int32_t>((seed >> (i % 8)) % 7) - 3;
        const int32_t dy = static_cast<int32_t>((seed >> (i % 5 + 3)) % 5) - 2;
        host_.set(s, "X", Value::of(host_.get(s, "X").integer + dx));
        host_.set(s, "Y", Value::of(host_.get(s, "Y").integer + dy));
    }
    if (seed % 16 == 0) call(a_, "Scroll", {Value::of(int32_t(seed % 9) - 4), Value::of(int32_t(seed % 7) - 3)});
    // The soak test sets this same key from the same seed just before, so both pressed and
    // released keys are asked for.
    call(a_, "KeyTest", {Value::of(int32_t(seed % 256))});
    call(a_, "Update");
}

// Counts the scene's own handles: five once all were made, none after close().
int StandardScene::picturesHeld() const {
    int held = 0;
    for (HostRef picture : {backdrop_, picA_, picB_, probePic_, tileInk_}) held += picture != nullptr;
    return held;
}

int StandardScene::moduleContextsHeld() const {
    int held = 0;
    for (HostRef control : {a_, b_}) {
        // The instance data is read directly, so the control must still be alive.
        if (control != nullptr && host_.alive(control))
            held += contextsHeldBy(reinterpret_cast<const SurfaceState*>(host_.instanceData(control)));
    }
    return held;
}

bool StandardScene::probe() {
    if (a_ == nullptr || !host_.alive(a_)) return false;
    const int32_t depth = host_.get(a_, "Depth").integer;
    // Picks a depth that differs from the current one, so that the surface rebuilds; the 32 left
    // by play() becomes 8.
    host_.set(a_, "Depth", Value::of(depth == 8 ? 32 : 8));
    const int32_t scrollX = host_.get(a_, "ScrollX").integer, scrollY = host_.get(a_, "ScrollY").integer;
    // Adding the scroll offset puts the sprite at 40,40 of the visible area, wherever the scene
    // has scrolled to.
    HostRef s = sprite(a_, probePic_, scrollX + 40, scrollY + 40);
    if (s == nullptr) return false;
    call(a_, "Update");
    const HostRect r = host_.bounds(a_);
    // Looks 4 pixels inside the 8x8 sprite, which covers 40 to 47. Should nextFrame shift it 3
    // right (43 to 50) or 2 left (38 to 45), that move alone still leaves 44 covered.
    return window_.pixel(r.left + 44, r.top + 44) == 0x000000FFu;
}

// Controls go first, then sprites, then pictures. Each handle is cleared as it is dealt with, so a
// second call does nothing.
void StandardScene::close() {
    for (HostRef* control : {&a_, &b_}) {
        if (*control != nullptr && host_.alive(*control) && host_.windowOf(*control) != nullptr) {
            host_.closeControl(*control);
        }
        *control = nullptr;
    }
    // A sprite left detached (NewSprite could not list it) still holds its picture until
    // it is closed, as any sprite the script keeps outside a surface.
    for (HostRef s : sprites_) {
        if (s == nullptr || !host_.alive(s)) continue;
        host_.call(s, "Close");
        host_.unlock(s);
    }
    sprites_.clear();
    for (HostRef* picture : {&backdrop_, &picA_, &picB_, &probePic_, &tileInk_}) {
        if (*picture != nullptr) host_.unlock(*picture);
        *picture = nullptr;
    }
}
