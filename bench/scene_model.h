// The standard benchmark scenes, driven through the host: S1 (all move), S1b (1 in 20
// moves per frame), S2 (all move, pixel-exact collisions between groups) and S3 (all
// move while the view scrolls by (3, 2) per frame).
//
// Pictures: a 64 x 64 backdrop tile (grid line (16,16,16) on row and column 0, then 8 x 8
// checks of (32,64,128) and (48,96,160)) and three 32 x 32 sprites, pure white around them
// (transparent): a red disc, a green ring and a yellow diamond; sprite i shows picture
// i mod 3. Positions, speeds and priorities come from one linear congruential generator
// (seed 12345), so every run of a scene composes the same frames.
//
// Surface coordinates: S1, S1b and S2 never scroll; in S3 a sprite's X, Y are its screen
// position plus the view origin (3f, 2f), so the sprites ride with the view.
//
// Header-only: the scene driver and the tests that check the frame checksums share it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "host/host.h"

namespace scenes {

enum class Kind { S1, S1b, S2, S3 };

inline bool parseKind(const std::string& name, Kind& kind) {
    if (name == "S1") kind = Kind::S1;
    else if (name == "S1b") kind = Kind::S1b;
    else if (name == "S2") kind = Kind::S2;
    else if (name == "S3") kind = Kind::S3;
    else return false;
    return true;
}
inline const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::S1: return "S1";
        case Kind::S1b: return "S1b";
        case Kind::S2: return "S2";
        case Kind::S3: return "S3";
    }
    return "?";
}

struct Config {
    Kind kind = Kind::S1;
    int n = 100;
    int groups = 2;  // S2 only
    int width = 640, height = 480;
    int depth = 32;
};

constexpr int kSprite = 32;
constexpr int kTile = 64;

// CRC-32 of IEEE 802.3 (zlib's crc32), reflected, polynomial 0xEDB88320.
class Crc32 {
public:
    Crc32() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table_[i] = c;
        }
    }
    // Pixels 0x00RRGGBB, rows top-down, taken as the bytes R, G, B of each.
    uint32_t ofRgb(const uint32_t* pixels, size_t count) const {
        uint32_t crc = 0xFFFFFFFFu;
        for (size_t i = 0; i < count; ++i) {
            const uint32_t p = pixels[i];
            crc = table_[(crc ^ (p >> 16)) & 0xFF] ^ (crc >> 8);
            crc = table_[(crc ^ (p >> 8)) & 0xFF] ^ (crc >> 8);
            crc = table_[(crc ^ p) & 0xFF] ^ (crc >> 8);
        }
        return crc ^ 0xFFFFFFFFu;
    }

private:
    std::array<uint32_t, 256> table_{};
};

inline uint32_t tileColour(int x, int y) {
    if (x == 0 || y == 0) return 0x101010;
    return ((x >> 3) + (y >> 3)) % 2 == 0 ? 0x204080 : 0x3060A0;
}

// Opaque pixels of picture v (0 disc, 1 ring, 2 diamond); u, w are odd, centred between
// pixels 15 and 16.
inline bool opaque(int v, int x, int y) {
    const int u = 2 * x - 31, w = 2 * y - 31, d = u * u + w * w;
    if (v == 0) return d <= 900;
    if (v == 1) return d >= 400 && d <= 900;
    return std::abs(u) + std::abs(w) <= 32;
}
inline constexpr uint32_t kSpriteColours[3] = {0xE02020, 0x20C040, 0xE0C020};

struct Mover {
    int32_t x, y, dx, dy, prio;
    int group;
    // One step, bouncing off the edges of a width x height view (sprites stay inside).
    void step(int width, int height) {
        const int maxX = width - kSprite, maxY = height - kSprite;
        x += dx;
        if (x < 0) x = -x, dx = -dx;
        else if (x > maxX) x = 2 * maxX - x, dx = -dx;
        y += dy;
        if (y < 0) y = -y, dy = -dy;
        else if (y > maxY) y = 2 * maxY - y, dy = -dy;
    }
};

inline std::vector<Mover> generate(const Config& c) {
    uint32_t state = 12345;
    auto rnd = [&] {
        state = (state * 1103515245u + 12345u) & 0x7FFFFFFFu;
        return int32_t(state >> 16);
    };
    const int groups = c.kind == Kind::S2 ? c.groups : 1;
    std::vector<Mover> out;
    out.reserve(size_t(c.n));
    for (int i = 0; i < c.n; ++i) {
        Mover m{};
        m.x = rnd() % (c.width - 31);
        m.y = rnd() % (c.height - 31);
        do {
            m.dx = rnd() % 7 - 3;
            m.dy = rnd() % 7 - 3;
        } while (m.dx == 0 && m.dy == 0);
        m.prio = rnd() % 8;
        m.group = 1 + i % groups;
        out.push_back(m);
    }
    return out;
}

// One scene on one surface of a host: setup() composes and presents the first frame,
// frame(f) runs frame f (1-based) and leaves the window showing it.
class Run {
public:
    Run(host::Host& h, const Config& c) : host_(h), config_(c), movers_(generate(c)) {}
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    ~Run() {
        for (HostRef s : sprites_) host_.unlock(s);
        for (HostRef p : pictures_) host_.unlock(p);
        if (backdrop_ != nullptr) host_.unlock(backdrop_);
        if (control_ != nullptr) host_.closeControl(control_);
    }

    void setup() {
        using host::Value;
        using host::ValueType;
        window_ = &host_.newWindow(config_.width, config_.height);
        std::map<std::string, host::EventHandler> handlers;
        if (config_.kind == Kind::S2) {
            handlers["Collision"] = [this](HostRef, const std::vector<Value>&) { ++pairs_; };
        }
        control_ = host_.addControl(*window_, "SpriteSurface", 0, 0, config_.width, config_.height, handlers);
        backdrop_ = host_.newPicture(kTile, kTile);
        uint32_t* bits = host_.pictureBits(backdrop_);
        for (int y = 0; y < kTile; ++y)
            for (int x = 0; x < kTile; ++x) bits[y * kTile + x] = tileColour(x, y);
        host_.set(control_, "Depth", Value::of(config_.depth));
        host_.set(control_, "Backdrop", Value::object(backdrop_, ValueType::Picture));
        for (int v = 0; v < 3; ++v) {
            HostRef p = host_.newPicture(kSprite, kSprite, 0xFFFFFF);
            uint32_t* q = host_.pictureBits(p);
            for (int y = 0; y < kSprite; ++y)
                for (int x = 0; x < kSprite; ++x)
                    if (opaque(v, x, y)) q[y * kSprite + x] = kSpriteColours[v];
            pictures_.push_back(p);
        }
        sprites_.reserve(movers_.size());
        for (size_t i = 0; i < movers_.size(); ++i) {
            const Mover& m = movers_[i];
            HostRef s = host_.call(control_, "NewSprite",
                                   {Value::object(pictures_[i % 3], ValueType::Picture), Value::of(m.x), Value::of(m.y)})
                            .ref;
            host_.set(s, "Priority", Value::of(m.prio));
            if (config_.kind == Kind::S2) host_.set(s, "Group", Value::of(m.group));
            sprites_.push_back(s);
        }
        host_.call(control_, "Update");
        pairs_ = 0;
    }

    // Frame f: the move, then one update (S2: the collision pass raises the events);
    // S3 scrolls the view by (3, 2), which composes and presents at once.
    // The move's host calls and the update are timed into the accumulators given.
    void frame(int f, std::chrono::steady_clock::duration* moving = nullptr,
               std::chrono::steady_clock::duration* updating = nullptr) {
        using host::Value;
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        pairs_ = 0;
        const int32_t vx = config_.kind == Kind::S3 ? 3 * f : 0;
        const int32_t vy = config_.kind == Kind::S3 ? 2 * f : 0;
        const size_t first = config_.kind == Kind::S1b ? size_t(((-f) % 20 + 20) % 20) : 0;
        const size_t step = config_.kind == Kind::S1b ? 20 : 1;
        for (size_t i = first; i < movers_.size(); i += step) {
            Mover& m = movers_[i];
            m.step(config_.width, config_.height);
            if (config_.kind != Kind::S3) {
                host_.set(sprites_[i], "X", Value::of(m.x));
                host_.set(sprites_[i], "Y", Value::of(m.y));
            }
        }
        if (config_.kind == Kind::S3) {
            for (size_t i = 0; i < movers_.size(); ++i) {
                host_.set(sprites_[i], "X", Value::of(movers_[i].x + vx));
                host_.set(sprites_[i], "Y", Value::of(movers_[i].y + vy));
            }
        }
        const Clock::time_point moved = Clock::now();
        if (config_.kind == Kind::S3) host_.call(control_, "Scroll", {Value::of(3), Value::of(2)});
        else host_.call(control_, "Update");
        if (moving != nullptr) *moving += moved - start;
        if (updating != nullptr) *updating += Clock::now() - moved;
    }

    // Collision events raised by the last frame.
    long pairs() const { return pairs_; }
    uint32_t crc(const Crc32& crc) const {
        return crc.ofRgb(window_->bits(), size_t(config_.width) * size_t(config_.height));
    }
    HostRef control() const { return control_; }
    host::Window& window() const { return *window_; }

private:
    host::Host& host_;
    Config config_;
    std::vector<Mover> movers_;
    host::Window* window_ = nullptr;
    HostRef control_ = nullptr;
    HostRef backdrop_ = nullptr;
    std::vector<HostRef> pictures_;
    std::vector<HostRef> sprites_;
    long pairs_ = 0;
};

}  // namespace scenes
