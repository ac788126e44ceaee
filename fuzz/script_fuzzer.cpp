// Fuzzer: scene scripts decoded from the input and run by the runner, headless.
//
// Scene scripts decoded from the input and run by the runner, headless, in this process:
// windows and surfaces with random fields and handlers, sprites, properties set to odd
// values (huge, negative, NaN, fractions, strings, nil, objects of another type), methods
// with wrong arguments, pictures drawn and written with odd sizes, text, sounds played
// and stopped, the host table's input, Run and Update, handlers that stop, close, fail,
// close sprites, change images, scroll and drive frames themselves, window captures,
// coroutines, finalizers, and attempts at what the sandbox takes away. A Lua error is a
// fine end; a crash, a sanitizer report or a hang is a finding, and so is a run that
// leaves a host reference, a device context or a bitmap behind, or hands a presenter a
// frame after it was finished.
//
// SS_FUZZ_PRINT=1 prints each decoded script on stderr (to replay one with spritehost);
// SS_FUZZ_SCRIPT=FILE runs that script in place of the decoded one, with the decoded
// options, so a finding can be cut down by hand with the same checks.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/platform_faults.h"
#include "module/bitmap/tile_painting.h"
#include "module/plugin/host_interface.h"
#include "runner/draw/image_io.h"
#include "runner/media/media_output.h"
#include "runner/present/presenter.h"
#include "runner/scene/scene.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "script_fuzzer: %s\n", what.c_str());
    std::abort();
}

// A scene that runs longer than this (on the wall clock) is ended as a saved file would
// end it under --watch: a slow scene is not a finding, one that cannot be ended is.
constexpr auto kMostTimePerScene = std::chrono::seconds(2);

// The input, one choice a byte; past its end every choice is the first.
class Choices {
public:
    Choices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool more() const { return at_ < size_; }
    unsigned pick(unsigned n) { return at_ < size_ ? data_[at_++] % n : 0; }
    bool chance(unsigned oneIn) { return pick(oneIn) == 0; }
    int between(int low, int high) { return low + static_cast<int>(pick(static_cast<unsigned>(high - low + 1))); }
    template <size_t N>
    const char* of(const char* const (&options)[N]) {
        return options[pick(N)];
    }

private:
    const uint8_t* data_;
    size_t size_, at_ = 0;
};

// The files a scene may load, made once in a folder of this process.
struct Files {
    std::string dir, png, script;
};

const Files& files() {
    static const Files& kFiles = *[] {  // never destroyed: the exit handler below still reads it
        char tmpl[] = "/tmp/script-fuzz-XXXXXX";
        auto* made = new Files;
        if (mkdtemp(tmpl) == nullptr) fail("cannot make a folder in /tmp");
        made->dir = tmpl;
        made->png = made->dir + "/tile.png";
        made->script = made->dir + "/scene.lua";
        std::vector<uint32_t> pixels(16 * 8);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 3 == 0 ? 0xFFFFFF : 0x102030 * uint32_t(i);
        std::string error;
        if (!runner::savePng(made->png, pixels.data(), 16, 8, error)) fail(error);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(files().dir, ec);
        });
        return made;
    }();
    return kFiles;
}

// The script's variables, all declared at its top so handlers can reach them.
constexpr const char* kWindows[] = {"w1", "w2"};
constexpr const char* kSurfaces[] = {"s1", "s2", "s3"};
constexpr const char* kPictures[] = {"p1", "p2", "p3", "p4", "p5"};
constexpr const char* kSprites[] = {"a1", "a2", "a3", "a4", "a5", "a6"};
constexpr const char* kSounds[] = {"n1", "n2", "m1"};
constexpr const char* kOthers[] = {"g0", "t0", "co"};

class Writer {
public:
    // dir: the folder of this process's files, where a picture saved by a scene lands too
    // (a relative path would be the working directory's).
    Writer(Choices& in, const std::string& dir) : in_(in), savedPng_("\"" + dir + "/saved.png\"") {}

    std::string script() {
        std::string out = "local w1, w2, s1, s2, s3, p1, p2, p3, p4, p5, a1, a2, a3, a4, a5, a6, n1, n2, m1, g0, t0, co\n";
        if (!in_.chance(4)) out += prologue();
        for (int i = 0; i < 40 && in_.more(); ++i) out += topStatement() + "\n";
        if (!in_.chance(3)) out += surface() + ":Run()\n";
        return out;
    }

    bool overlay() { return in_.chance(4); }
    // Now and then a file output too: 1 a GIF, 2 an MP4 with the scene's sound.
    int fileOutput() { return in_.chance(8) ? in_.between(1, 2) : 0; }
    long frameLimit() { return in_.between(1, 24); }

private:
    // Any variable: the objects of every kind, and the handler's own names inside one.
    std::string anyObject() {
        std::vector<std::string> names;
        names.insert(names.end(), std::begin(kWindows), std::end(kWindows));
        names.insert(names.end(), std::begin(kSurfaces), std::end(kSurfaces));
        names.insert(names.end(), std::begin(kPictures), std::end(kPictures));
        names.insert(names.end(), std::begin(kSprites), std::end(kSprites));
        names.insert(names.end(), std::begin(kSounds), std::end(kSounds));
        names.insert(names.end(), std::begin(kOthers), std::end(kOthers));
        names.insert(names.end(), local_.begin(), local_.end());
        return names[in_.pick(static_cast<unsigned>(names.size()))];
    }
    // A surface: one of the script's, or the handler's own.
    std::string surface() {
        if (!local_.empty() && in_.chance(2)) return "s";
        return in_.of(kSurfaces);
    }
    std::string sprite() {
        if (local_.size() > 1 && in_.chance(3)) return in_.chance(2) ? "a" : "b";
        return in_.of(kSprites);
    }
    std::string picture() { return in_.chance(8) ? "g0" : in_.of(kPictures); }
    // What is drawn on: a picture, or the g of a PaintTile handler (also one kept after it).
    std::string canvas() {
        if (hasG_ && in_.chance(2)) return "g";
        return in_.chance(6) ? "g0" : in_.of(kPictures);
    }

    std::string smallInt() { return std::to_string(in_.between(-40, 300)); }
    std::string integer() {
        static const char* const kEdges[] = {"0",        "-1",        "1",          "2147483647", "-2147483648",
                                             "2147483648", "-2147483649", "32767",    "32768",      "-32768",
                                             "-32769",   "32576",     "32577",      "65535",      "65536",
                                             "math.maxinteger", "math.mininteger", "(1 << 40)", "4096", "4097",
                                             "8192",     "8193",      "0xFFFFFF",   "0x1000000",  "255",
                                             "256",      "-255",      "64",         "-64",        "128"};
        return in_.chance(2) ? smallInt() : in_.of(kEdges);
    }
    // A value of any kind, odd ones often.
    std::string value() {
        static const char* const kNumbers[] = {"0.5", "-2.5", "2.5", "1e300", "-1e300", "1e-300", "(0/0)", "(1/0)",
                                               "(-1/0)", "3.7", "2^31", "2^53", "-0.0", "0x7fffffff.8p0"};
        static const char* const kOthers[] = {"nil", "true", "false", "\"\"", "\"x\"", "\"12\"", "\"0x10\"",
                                              "{}", "{1, 2}", "function() end", "Key.Space", "Key.D5",
                                              "string.rep(\"w\", 40)", "host", "Window", "Picture"};
        switch (in_.pick(6)) {
            case 0:
            case 1: return integer();
            case 2: return in_.of(kNumbers);
            case 3: return in_.of(kOthers);
            default: return anyObject();
        }
    }
    // Mostly a plain small number, sometimes anything.
    std::string coordinate() { return in_.chance(4) ? value() : smallInt(); }
    std::string size() {
        if (in_.chance(4)) return value();
        return std::to_string(in_.between(1, 80));
    }
    std::string colour() {
        static const char* const kColours[] = {"0", "0xFFFFFF", "0xFF0000", "0x00FF00", "0x123456", "0xFEFEFE"};
        return in_.chance(5) ? value() : in_.of(kColours);
    }
    std::string text() {
        static const char* const kTexts[] = {"\"A\"", "\"Hello\\nworld\"", "\"\"", "\"\\xff\\xfe\\x80\"", "\"\\u{10FFFF}\"",
                                             "\"\\0x\"", "12", "string.rep(\"W\", 60)", "\"\\n\\n\""};
        return in_.chance(6) ? value() : in_.of(kTexts);
    }
    std::string args(int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += (i > 0 ? ", " : "") + coordinate();
        return out;
    }
    // A statement's own argument list: the declared count, or one more or fewer.
    std::string oddArgs(int n) { return args(std::max(0, n + (in_.chance(6) ? in_.between(-1, 1) : 0))); }

    std::string spriteProperty() {
        static const char* const kProperties[] = {"X", "Y", "Priority", "Group", "Image", "ScreenX", "ScreenY", "x", "Close"};
        return in_.of(kProperties);
    }
    std::string surfaceProperty() {
        static const char* const kProperties[] = {"FrameSpeed", "ClickToStop", "ClickToClose", "Backdrop", "Depth",
                                                  "SurfaceLeft", "SurfaceTop", "SurfaceWidth", "SurfaceHeight",
                                                  "ScrollX", "ScrollY", "NextFrame", "Collision", "PaintTile", "Run",
                                                  "framespeed"};
        return in_.of(kProperties);
    }
    // What a property is given: the right kind of thing mostly.
    std::string propertyValue(const std::string& property) {
        if (property == "Image" || property == "Backdrop") return in_.chance(4) ? value() : picture();
        if (property == "Depth") {
            static const char* const kDepths[] = {"0", "8", "16", "32", "7", "24", "-1", "1"};
            return in_.chance(4) ? value() : in_.of(kDepths);
        }
        if (property == "FrameSpeed") return in_.chance(3) ? value() : std::to_string(in_.between(0, 6));
        if (property == "NextFrame" || property == "Collision" || property == "PaintTile") return handler(property);
        return coordinate();
    }

    std::string windowTable() {
        std::string t = "{";
        if (!in_.chance(4)) t += "width = " + (in_.chance(4) ? value() : std::to_string(in_.between(1, 200))) + ", ";
        if (!in_.chance(4)) t += "height = " + (in_.chance(4) ? value() : std::to_string(in_.between(1, 200))) + ", ";
        if (in_.chance(3)) t += "fill = " + colour() + ", ";
        if (in_.chance(4)) t += "title = " + text() + ", ";
        if (in_.chance(10)) t += "widht = 3, ";
        return guarded(t + "}");
    }

    // A table of options, now and then with a metatable whose every lookup fails.
    std::string guarded(const std::string& table) {
        if (!in_.chance(8)) return table;
        return "(setmetatable(" + table + ", {__index = function(_, k) error(\"consulted for \" .. tostring(k)) end}))";
    }

    std::string surfaceTable() {
        std::string t = "{";
        if (in_.chance(2)) t += "left = " + coordinate() + ", ";
        if (in_.chance(2)) t += "top = " + coordinate() + ", ";
        if (!in_.chance(4)) t += "width = " + (in_.chance(5) ? value() : std::to_string(in_.between(1, 260))) + ", ";
        if (!in_.chance(4)) t += "height = " + (in_.chance(5) ? value() : std::to_string(in_.between(1, 260))) + ", ";
        for (int i = in_.between(0, 3); i > 0; --i) {
            const std::string p = surfaceProperty();
            if (p == "Run" || p == "framespeed") {
                t += p + " = 1, ";
            } else {
                t += p + " = " + propertyValue(p) + ", ";
            }
        }
        return guarded(t + "}");
    }

    // A handler of the event: its body is a few statements, with its own names in reach.
    std::string handler(const std::string& event) {
        if (depth_ >= 2) return "function() end";
        std::string params = "s";
        std::vector<std::string> saved = local_;
        const bool savedG = hasG_;
        local_ = {"s"};
        if (event == "Collision") {
            params = "s, a, b";
            local_ = {"s", "a", "b"};
        } else if (event == "PaintTile") {
            params = "s, g, col, row";
            local_ = {"s", "g"};
            hasG_ = true;
        }
        ++depth_;
        std::string body;
        for (int i = in_.between(0, 3); i > 0; --i) body += "  " + (in_.chance(2) ? handlerStatement() : statement()) + "\n";
        --depth_;
        local_ = saved;
        hasG_ = savedG;
        return "function(" + params + ")\n" + body + "end";
    }

    // What handlers do besides everything else: end the loop, fail, drive frames.
    std::string handlerStatement() {
        switch (in_.pick(12)) {
            case 0: return "s:Stop()";
            case 1: return "s:Close()";
            case 2: return "error(\"handler failed\")";
            case 3: return "error(" + value() + ")";
            case 4: return sprite() + ":Close()";
            case 5: return sprite() + ".Image = " + picture();
            case 6: return "s:Scroll(" + args(2) + ")";
            case 7: return "s.ScrollX = s.ScrollX + " + smallInt();
            case 8: return "s:Run()";
            case 9: return "s:Update()";
            case 10: return hasG_ ? std::string("g0 = g") : "t0 = " + std::string(in_.of(kWindows)) + ":capture()";
            default: return "if host.frame > " + std::to_string(in_.between(0, 8)) + " then s:Stop() end";
        }
    }

    std::string statement() {
        unsigned choice = in_.pick(26);
        // Loops, coroutines, finalizers and hooks hold statements of their own; two levels
        // of them at most, so a script's work stays small.
        const bool nests = choice == 19 || choice == 20 || choice == 21 || choice == 23;
        if (nests && nest_ >= 2) choice = 25;
        struct Nest {
            int& n;
            explicit Nest(int& level) : n(++level) {}
            ~Nest() { --n; }
        } nest(nest_);
        switch (choice) {
            case 0: return std::string(in_.of(kWindows)) + " = Window" + windowTable();
            case 1:
            case 2: return surface() + " = " + in_.of(kWindows) + ":SpriteSurface" + surfaceTable();
            case 3: {
                const std::string fill = in_.chance(2) ? ", " + colour() : "";
                return std::string(in_.of(kPictures)) + " = Picture.new(" + size() + ", " + size() + fill + ")";
            }
            case 4:
            case 5: return std::string(in_.of(kSprites)) + " = " + surface() + ":NewSprite(" + picture() + ", " + oddArgs(2) + ")";
            case 6:
            case 7: {
                const std::string p = spriteProperty();
                return sprite() + "." + p + " = " + propertyValue(p);
            }
            case 8: {
                const std::string p = surfaceProperty();
                return surface() + "." + p + " = " + propertyValue(p);
            }
            case 9: return "t0 = " + anyObject() + "." + (in_.chance(2) ? spriteProperty() : surfaceProperty());
            case 10: {
                static const char* const kMethods[] = {"Run", "Stop", "Close", "Update", "KeyTest", "Scroll",
                                                       "PaintTile", "Attach", "NewSprite"};
                static const int kArgs[] = {0, 0, 0, 0, 1, 2, 2, 1, 3};
                const unsigned m = in_.pick(std::size(kMethods));
                const std::string self = in_.chance(8) ? anyObject() : surface();
                std::string a = m == 7 ? sprite() : oddArgs(kArgs[m]);
                return self + ":" + kMethods[m] + "(" + a + ")";
            }
            case 11: return sprite() + ":Close()";
            case 12:
            case 13: return drawing();
            case 14: {
                static const char* const kReads[] = {"width", "height", "title", "nope"};
                return "t0 = " + (in_.chance(2) ? picture() : std::string(in_.of(kWindows))) + "." + in_.of(kReads);
            }
            case 15: return "t0 = " + std::string(in_.of(kWindows)) + ":capture()";
            case 16: return "t0 = " + std::string(in_.of(kWindows)) + ":pixel(" + oddArgs(2) + ")";
            case 17: return sound();
            case 18: return input();
            case 19: return sandbox();
            case 20: return "for i = 1, " + std::to_string(in_.between(1, 6)) + " do " + statement() + " end";
            case 21: return "co = coroutine.wrap(function() " + statement() + "; coroutine.yield(); " + statement() +
                            " end); co()";
            case 22: return "if co then co() end";
            case 23: return "setmetatable({}, {__gc = function() " + statement() + " end})";
            case 24: return "collectgarbage(\"" + std::string(in_.chance(2) ? "collect" : "step") + "\")";
            default: return "t0 = " + value();
        }
    }

    std::string drawing() {
        const std::string c = canvas();
        switch (in_.pick(11)) {
            case 0: return c + ":fillRect(" + oddArgs(4) + ", " + colour() + ")";
            case 1: return c + ":fillOval(" + oddArgs(4) + ", " + colour() + ")";
            case 2: return c + ":line(" + oddArgs(4) + ", " + colour() + ")";
            case 3: return c + ":clear(" + colour() + ")";
            case 4: return "t0 = " + c + ":pixel(" + oddArgs(2) + ")";
            case 5: return c + ":pixel(" + args(2) + ", " + colour() + ")";
            case 6: return c + ":drawPicture(" + (in_.chance(5) ? value() : picture()) + ", " + args(2) +
                           (in_.chance(2) ? ", true" : "") + ")";
            case 7: {
                std::string call = "t0 = " + c + ":text(" + args(2) + ", " + text() + ", " + colour();
                if (in_.chance(2)) {
                    static const char* const kSizes[] = {"1", "2", "8", "16", "40", "512", "513", "0", "-3", "nil"};
                    call += ", " + std::string(in_.chance(4) ? value().c_str() : in_.of(kSizes));
                    if (in_.chance(3)) {
                        static const char* const kFonts[] = {"nil", "\"missing.ttf\"", "\"scene.lua\"", "\"tile.png\"", "\"/\""};
                        call += ", " + std::string(in_.of(kFonts));
                    }
                }
                return call + ")";
            }
            case 8: {
                static const char* const kOddPaths[] = {"\"/dev/null\"", "\"/nonexistent/x.png\"", "\"/\"", "true", "{}"};
                return c + ":save(" + (in_.chance(2) ? savedPng_ : std::string(in_.of(kOddPaths))) + ")";
            }
            case 9: {
                static const char* const kPaths[] = {"\"tile.png\"", "\"scene.lua\"", "\"missing.png\"", "\"/\"", "nil", "3"};
                return std::string(in_.of(kPictures)) + " = Picture.load(" + in_.of(kPaths) + ")";
            }
            default: return "t0 = " + c + "." + (in_.chance(2) ? "width" : "height");
        }
    }

    std::string samples() {
        std::string t = "{";
        static const char* const kOdd[] = {"(0/0)", "(1/0)", "-7", "1e300", "\"x\"", "nil"};
        const int n = in_.between(0, 40);
        for (int i = 0; i < n; ++i) t += (in_.chance(10) ? std::string(in_.of(kOdd)) : std::to_string(in_.between(-100, 100) / 100.0)) + ", ";
        return t + "}";
    }

    std::string sound() {
        static const char* const kRates[] = {"1", "8000", "22050", "44100", "192000", "192001", "0", "-1", "0.5", "(1 << 40)"};
        const std::string rate = in_.chance(5) ? value() : in_.of(kRates);
        switch (in_.pick(8)) {
            case 0: return std::string(in_.of(kSounds)) + " = Sound.fromSamples(" + samples() + ", " + rate + ")";
            case 1: return "m1 = Music.fromSamples(" + samples() + ", " + rate + ")";
            case 2: return std::string(in_.of(kSounds)) + ":play(" + (in_.chance(2) ? value() + ", " + value() : "") + ")";
            case 3: return std::string(in_.of(kSounds)) + ":stop()";
            case 4: return "t0 = " + std::string(in_.of(kSounds)) + ".duration";
            case 5: return "m1:play(" + (in_.chance(2) ? value() : "") + ")";
            case 6: return std::string(in_.chance(2) ? "Sound" : "Music") + ".load(\"missing.wav\")";
            default: return "Sound.play(" + value() + ")";
        }
    }

    std::string input() {
        static const char* const kKeys[] = {"Key.Space", "Key.Left", "Key.D0", "Key.Enter", "0", "10", "255", "256",
                                            "-1", "\"pad1.a\"", "\"pad4.right\"", "\"pad5.a\"", "\"pad1.\"", "\"pad\"",
                                            "\"pad0.a\""};
        const std::string key = in_.chance(5) ? value() : in_.of(kKeys);
        switch (in_.pick(8)) {
            case 0: return "t0 = host.pressed(" + key + ")";
            case 1: return "host.press(" + key + ")";
            case 2: return "t0 = host.pad(" + (in_.chance(3) ? value() : std::to_string(in_.between(0, 5))) + ")";
            case 3: return "host.pad(1)." + std::string(in_.chance(2) ? "a" : "leftx") + " = " + value();
            case 4: return "host.mouse." + std::string(in_.chance(2) ? "x" : "left") + " = " + value();
            case 5: return "t0 = host.rgb(" + oddArgs(3) + ")";
            case 6: return "t0 = Key." + std::string(in_.chance(2) ? "Escape" : "PgUp");
            default: return "t0 = " + surface() + ":KeyTest(" + key + ")";
        }
    }

    // What the sandbox refuses, and the metatables a script can still reach.
    std::string sandbox() {
        const std::string o = anyObject(), other = anyObject();
        static const char* const kMeta[] = {"__gc", "__index", "__newindex", "__tostring"};
        switch (in_.pick(16)) {
            case 10: return "host.frame = nil; setmetatable(host, {__newindex = function() error(\"host written\") end})";
            case 11: return "host = " + value();
            case 12: return "setmetatable(_G, {__index = function(_, k) error(\"no global \" .. tostring(k)) end})";
            case 13: return "host.mouse = setmetatable({}, {__newindex = function() error(\"mouse written\") end})";
            case 14: return "for k, v in pairs(getmetatable(" + o + ")) do getmetatable(" + other + ")[k] = getmetatable(" + other + ")[k] or v end";
            case 15: {
                // A C function under way (a method, pcall): called again with odd arguments.
                const std::string level = std::to_string(in_.between(1, 5));
                return "local i = debug.getinfo(" + level + ", \"fS\") if i and i.what == \"C\" then t0 = i.func(" + value() +
                       ", " + value() + ") end";
            }
            case 0: return "t0 = load(string.dump(function() end))";
            case 1: return "t0 = load(\"return 1\", \"chunk\", \"b\")";
            case 2: return "debug.setmetatable(" + o + ", {})";
            case 3: return "t0 = debug.getregistry()";
            case 4: return "debug.getmetatable(" + o + ")." + in_.of(kMeta) + "(" + other + ", " + value() + ", " + value() + ")";
            case 5: return "getmetatable(" + o + ")." + in_.of(kMeta) + "(" + other + ", " + value() + ")";
            case 6: return "debug.sethook(function() " + statement() + " end, \"\", " + std::to_string(in_.between(1, 500)) + ")";
            case 7: return "debug.sethook()";
            case 8: return "t0 = debug.getupvalue(" + std::string(in_.chance(2) ? "Picture.new" : "load") + ", 1)";
            default: return "t0 = require(\"nothing_here\")";
        }
    }

    // Most scripts start as a scene does: a window, a surface with handlers, two pictures
    // and sprites of two groups that meet, so that what follows has something to act on.
    std::string prologue() {
        const int w = in_.between(1, 160), h = in_.between(1, 120);
        std::string out = "w1 = Window{width = " + std::to_string(w) + ", height = " + std::to_string(h) + "}\n";
        out += "s1 = w1:SpriteSurface{width = " + std::to_string(in_.between(1, 200)) + ", height = " +
               std::to_string(in_.between(1, 150)) + ", FrameSpeed = " + std::to_string(in_.between(0, 2)) + "}\n";
        out += "p1 = Picture.new(" + std::to_string(in_.between(1, 40)) + ", " + std::to_string(in_.between(1, 40)) +
               ", 0xFF0000)\np2 = Picture.new(12, 12, 0x0000FF)\np2:fillOval(0, 0, 12, 12, 0xFFFFFF)\n";
        out += "a1 = s1:NewSprite(p1, " + args(2) + ")\na1.Group = 1\n";
        out += "a2 = s1:NewSprite(p2, " + args(2) + ")\na2.Group = 2\n";
        for (const char* event : {"NextFrame", "Collision", "PaintTile"}) {
            if (in_.chance(2)) out += std::string("s1.") + event + " = " + handler(event) + "\n";
        }
        return out;
    }

    // A statement of the script's body: mostly caught, so the script goes on after an error.
    std::string topStatement() {
        const std::string s = statement();
        return in_.chance(8) ? s : "pcall(function() " + s + " end)";
    }

    Choices& in_;
    const std::string savedPng_;  // a Lua string: the path of a picture saved
    std::vector<std::string> local_;  // the handler's own names
    bool hasG_ = false;               // inside a PaintTile handler: g is drawable
    int depth_ = 0;  // handlers within handlers
    int nest_ = 0;   // statements within statements
};

// Takes every frame as a presenter does, reading its first and last pixel, and finds a
// frame handed over after the last.
class Probe : public runner::Presenter {
public:
    explicit Probe(bool overlay) { overlay_ = overlay; }
    bool frame(const uint32_t* pixels, int width, int height, uint32_t, std::string&) override {
        if (finished_) fail("a frame was handed to a presenter after it was finished");
        if (width < 1 || height < 1) fail("a frame of " + std::to_string(width) + " x " + std::to_string(height));
        sum_ += pixels[0] + pixels[static_cast<size_t>(width) * height - 1];
        return true;
    }
    bool finish(std::string&) override {
        finished_ = true;
        return true;
    }

private:
    bool finished_ = false;
    uint64_t sum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Files& f = files();
    Choices in(data, size);
    Writer writer(in, f.dir);
    const bool overlay = writer.overlay();
    const int fileOutput = writer.fileOutput();
    const long frameLimit = writer.frameLimit();
    std::string script = writer.script();
    if (const char* replace = std::getenv("SS_FUZZ_SCRIPT")) {
        std::ifstream in(replace, std::ios::binary);
        script.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static const bool kPrint = std::getenv("SS_FUZZ_PRINT") != nullptr;
    if (kPrint) {
        std::fprintf(stderr, "-- script_fuzzer: --frames %ld%s%s\n%s\n", frameLimit, overlay ? " --overlay" : "",
                     fileOutput == 1 ? " --out out.gif" : fileOutput == 2 ? " --out out.mp4" : "", script.c_str());
    }
    std::ofstream(f.script, std::ios::binary | std::ios::trunc) << script;

    const int baseDCs = host::platform::liveDCs(), baseBitmaps = host::platform::liveBitmaps();
    {
        // The module linked in: its one process-wide picture went with the last host.
        forgetTilePicture();
        host::HostOptions options;
        options.linkedEntry = &MIRQPluginMain;
        host::Host h(options);
        if (!h.loaded()) fail("the host did not load the module: " + h.loadError());
        {
            runner::SceneOptions scene;
            scene.script = f.script;
            scene.frameLimit = frameLimit;
            const auto start = std::chrono::steady_clock::now();
            scene.restartWhen = [start](const std::vector<std::string>&) {
                return std::chrono::steady_clock::now() - start > kMostTimePerScene;
            };
            runner::Scene s(h, scene);
            s.addPresenter(std::make_shared<Probe>(overlay));
            if (fileOutput != 0) {
                std::string error;
                auto out = runner::makeFileOutput(f.dir + (fileOutput == 1 ? "/out.gif" : "/out.mp4"),
                                                  runner::media::AudioFeed{&s.mixer(), runner::Scene::kStartTick}, error);
                if (!out) fail(error);
                out->setOverlay(overlay);
                s.addPresenter(std::move(out));
            }
            const runner::SceneResult r = s.run();
            if (r.exitCode != 0 && r.exitCode != 1) fail("exit status " + std::to_string(r.exitCode));
            if (r.exitCode == 1 && r.error.empty()) fail("a failed scene without a message");
        }
        // The scene is gone with its Lua state: every reference it held is given back.
        int64_t tileLocks = 0;
        for (HostRef made : h.moduleMadePictures()) tileLocks += h.moduleLocks(made);
        if (h.liveObjects() != h.moduleMadePictures().size()) {
            fail(std::to_string(h.liveObjects()) + " host objects left after the scene");
        }
        if (h.moduleLockBalance() != tileLocks) fail("the module holds references after the scene");
        if (h.doubleUnlocks() != 0 || h.staleReferences() != 0) fail("a reference given back twice or used after its end");
        const std::vector<std::string> errors = h.takeHandlerErrors();
        if (!errors.empty()) fail("a handler threw into the module: " + errors.front());
        h.takeDebugOutput();
    }
    if (host::platform::liveDCs() != baseDCs || host::platform::liveBitmaps() != baseBitmaps) {
        fail("device contexts or bitmaps left when the host is gone");
    }
    return 0;
}
