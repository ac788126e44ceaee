// --window: the host window shown live in an SDL2 window, with the input a scene reads.
//
// SDL's keys are fed to the keyboard state as virtual keys, the left mouse button to the
// async key state, the mouse kept for host.mouse and the game controllers for host.pad; F1
// turns the overlay on and off.
#include <SDL.h>

#include <cstdlib>
#include <string>

#include "host/input.h"
#include "platform/win32.h"
#include "runner/present/live_pads.h"
#include "runner/present/presenter.h"
#include "runner/replay/input_event.h"

namespace runner {

namespace {

// SDL key to Windows virtual key; 0 for keys the surface never samples.
int virtualKeyOf(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + (key - SDLK_F1);
    if (key >= SDLK_F13 && key <= SDLK_F15) return VK_F13 + (key - SDLK_F13);
    struct Pair {
        SDL_Keycode sdl;
        int vk;
    };
    static const Pair kPairs[] = {
        {SDLK_ESCAPE, VK_ESCAPE},      {SDLK_SPACE, VK_SPACE},         {SDLK_MINUS, VK_OEM_MINUS},
        {SDLK_EQUALS, VK_OEM_PLUS},    {SDLK_BACKSPACE, VK_BACK},      {SDLK_TAB, VK_TAB},
        {SDLK_LEFTBRACKET, VK_OEM_4},  {SDLK_RIGHTBRACKET, VK_OEM_6},  {SDLK_BACKSLASH, VK_OEM_5},
        {SDLK_CAPSLOCK, VK_CAPITAL},   {SDLK_SEMICOLON, VK_OEM_1},     {SDLK_QUOTE, VK_OEM_7},
        {SDLK_RETURN, VK_RETURN},      {SDLK_LSHIFT, VK_SHIFT},        {SDLK_RSHIFT, VK_SHIFT},
        {SDLK_COMMA, VK_OEM_COMMA},    {SDLK_PERIOD, VK_OEM_PERIOD},   {SDLK_SLASH, VK_OEM_2},
        {SDLK_LCTRL, VK_CONTROL},      {SDLK_RCTRL, VK_CONTROL},       {SDLK_LALT, VK_MENU},
        {SDLK_RALT, VK_MENU},          {SDLK_UP, VK_UP},               {SDLK_DOWN, VK_DOWN},
        {SDLK_LEFT, VK_LEFT},          {SDLK_RIGHT, VK_RIGHT},         {SDLK_INSERT, VK_INSERT},
        {SDLK_HOME, VK_HOME},          {SDLK_DELETE, VK_DELETE},       {SDLK_END, VK_END},
        {SDLK_PAGEDOWN, VK_NEXT},      {SDLK_NUMLOCKCLEAR, VK_NUMLOCK}, {SDLK_KP_DIVIDE, VK_DIVIDE},
        {SDLK_KP_MULTIPLY, VK_MULTIPLY}, {SDLK_KP_MINUS, VK_SUBTRACT}, {SDLK_KP_PLUS, VK_ADD},
        {SDLK_KP_ENTER, VK_RETURN},    {SDLK_KP_PERIOD, VK_DECIMAL},   {SDLK_KP_0, VK_NUMPAD0},
        {SDLK_KP_1, VK_NUMPAD1},       {SDLK_KP_2, VK_NUMPAD2},        {SDLK_KP_3, VK_NUMPAD3},
        {SDLK_KP_4, VK_NUMPAD4},       {SDLK_KP_5, VK_NUMPAD5},        {SDLK_KP_6, VK_NUMPAD6},
        {SDLK_KP_7, VK_NUMPAD7},       {SDLK_KP_8, VK_NUMPAD8},        {SDLK_KP_9, VK_NUMPAD9},
    };
    for (const Pair& p : kPairs) {
        if (p.sdl == key) return p.vk;
    }
    return 0;
}

// Video drivers that show nothing on a screen: SDL falls back on them when there is no
// display, and a live run there would play unseen.
bool showsNothing(const char* driver) {
    if (driver == nullptr) return true;
    const std::string d = driver;
    return d == "offscreen" || d == "dummy" || d == "evdev";
}

class LiveWindow : public Presenter {
public:
    explicit LiveWindow(LiveWindowOptions options) : options_(std::move(options)), title_(options_.title) {
        overlay_ = options_.overlay;
    }

    ~LiveWindow() override {
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        if (started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool start(std::string& error) {
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
        const std::string noDisplay = "--window needs a display, and there is none";
        const std::string headless = "; without --window the scene runs headless";
        if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
            std::getenv("SDL_VIDEODRIVER") == nullptr) {
            error = noDisplay + " (DISPLAY is not set)" + headless;
            return false;
        }
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = std::string("--window cannot open a window: ") + SDL_GetError();
            return false;
        }
        started_ = true;
        const char* driver = SDL_GetCurrentVideoDriver();
        if (showsNothing(driver) || SDL_GetNumVideoDisplays() < 1) {
            error = noDisplay + " (SDL found only its \"" + (driver != nullptr ? driver : "none") + "\" video driver)" + headless;
            return false;
        }
        pads_.start();  // without SDL's game controllers the scene has no pads, and goes on
        return true;
    }

    bool frame(const uint32_t* pixels, int w, int h, uint32_t, std::string& error) override {
        if (window_ == nullptr && !open(w, h, error)) return false;
        if (closed_) return true;
        if ((w != width_ || h != height_) && !resize(w, h, error)) return false;
        SDL_UpdateTexture(texture_, nullptr, pixels, w * 4);
        present();
        return true;
    }

    void setTitle(const std::string& title) override {
        if (title == title_) return;
        title_ = title;
        if (window_ != nullptr) SDL_SetWindowTitle(window_, title_.c_str());
    }

    bool mouse(MouseState& out) const override {
        out = input_.mouse;
        return true;
    }

    bool pads(PadStates& out) const override {
        out = input_.pads;
        return true;
    }

    void takePadPresses(PadPresses& presses) override { input_.takePadPresses(presses); }

    void takeMouseEdges(std::vector<MouseEdge>& edges) override { input_.takeMouseEdges(edges); }

    bool poll() override {
        if (closed_) {
            const bool first = !reported_;
            reported_ = true;
            return first;
        }
        // Events are read every couple of milliseconds: often enough for input, rarely
        // enough to leave the frame loop its speed. Key presses are counted as they come,
        // so a tap between two frames is not lost.
        const Uint32 now = SDL_GetTicks();
        if (now - lastPoll_ < 2) return false;
        lastPoll_ = now;
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle(e);
        if (closed_ && window_ != nullptr) SDL_HideWindow(window_);
        return closed_ ? poll() : false;
    }

private:
    // Where the window's events become what the scene reads (LiveInput::apply), and reach
    // the recorder of --record as they do.
    void take(const replay::InputEvent& e) {
        input_.apply(e);
        if (options_.onInput) options_.onInput(e);
    }

    // The pads as SDL's events left them, taken as the events that make input_'s pads so.
    void takePads() {
        const PadStates& now = pads_.states();
        for (int p = 0; p < kMaxPads; ++p) {
            const PadState& to = now[static_cast<size_t>(p)];
            if (to.connected != input_.pads[static_cast<size_t>(p)].connected) take(replay::InputEvent::padConnect(p, to.connected));
            for (int b = 0; b < kPadButtons; ++b) {
                if (to.buttons[static_cast<size_t>(b)] != input_.pads[static_cast<size_t>(p)].buttons[static_cast<size_t>(b)]) {
                    take(replay::InputEvent::padButton(p, b, to.buttons[static_cast<size_t>(b)]));
                }
            }
            for (int a = 0; a < kPadAxes; ++a) {
                if (to.axes[static_cast<size_t>(a)] != input_.pads[static_cast<size_t>(p)].axes[static_cast<size_t>(a)]) {
                    take(replay::InputEvent::padAxis(p, a, to.axes[static_cast<size_t>(a)]));
                }
            }
        }
    }

    void handle(const SDL_Event& e) {
        pads_.handle(e);
        takePads();
        switch (e.type) {
            case SDL_QUIT:
                closed_ = true;
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) present();
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                if (e.key.repeat == 0) {
                    if (const int vk = virtualKeyOf(e.key.keysym.sym)) take(replay::InputEvent::key(vk, e.type == SDL_KEYDOWN));
                    // F1 is the overlay's, and the scene's too (Key.F1 still works).
                    if (e.key.keysym.sym == SDLK_F1 && e.type == SDL_KEYDOWN) overlay_ = !overlay_;
                }
                break;
            // With a logical size set, SDL gives mouse positions in the frame's own pixels,
            // letterbox and magnification taken off (they lie outside it over the bars).
            case SDL_MOUSEMOTION:
                if (e.motion.x != input_.mouse.x || e.motion.y != input_.mouse.y) {
                    take(replay::InputEvent::mouseMove(e.motion.x, e.motion.y));
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                // Every press and release is kept with its place (LiveInput::apply), however
                // short the click and wherever the mouse went after it within the frame.
                const int button = e.button.button == SDL_BUTTON_LEFT    ? 1
                                   : e.button.button == SDL_BUTTON_RIGHT ? 2
                                   : e.button.button == SDL_BUTTON_MIDDLE ? 3
                                                                          : 0;
                if (button != 0) take(replay::InputEvent::mouseButton(button, e.type == SDL_MOUSEBUTTONDOWN, e.button.x, e.button.y));
                break;
            }
            default:
                break;
        }
    }

    void present() {
        if (renderer_ == nullptr) return;
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
    }

    // The window is made hidden and shown only once its renderer stands: making a renderer
    // may make the window anew (one of another kind for the graphics library), and a window
    // shown before that would be a first window that vanishes, taking with it a close
    // request or a tool's hold on it.
    bool open(int w, int h, std::string& error) {
        const Uint32 flags =
            SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | (options_.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        int windowWidth = w * options_.scale, windowHeight = h * options_.scale;
        // Made at the screen's size too: with no window manager to make it fullscreen (a
        // bare X server) it still covers the screen.
        SDL_DisplayMode desktop;
        if (options_.fullscreen && SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
            windowWidth = desktop.w;
            windowHeight = desktop.h;
        }
        window_ = SDL_CreateWindow(title_.c_str(), 0, 0, windowWidth, windowHeight, flags);
        if (window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (renderer_ == nullptr && window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        // The frame keeps its proportions in a window of any size: bars fill the rest.
        if (renderer_ != nullptr && SDL_RenderSetLogicalSize(renderer_, w, h) == 0) {
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
        }
        if (texture_ == nullptr) {
            error = std::string("cannot open a window: ") + SDL_GetError();
            return false;
        }
        SDL_ShowWindow(window_);
        width_ = w;
        height_ = h;
        return true;
    }

    // Frames of another size (a scene started again with another window): the window
    // takes their size, magnified as before.
    bool resize(int w, int h, std::string& error) {
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        texture_ = nullptr;
        if (!options_.fullscreen) SDL_SetWindowSize(window_, w * options_.scale, h * options_.scale);
        if (SDL_RenderSetLogicalSize(renderer_, w, h) == 0) {
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
        }
        if (texture_ == nullptr) {
            error = std::string("cannot show frames of ") + std::to_string(w) + " x " + std::to_string(h) + ": " + SDL_GetError();
            return false;
        }
        width_ = w;
        height_ = h;
        return true;
    }

    LiveWindowOptions options_;
    std::string title_;
    bool started_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int width_ = 0, height_ = 0;
    Uint32 lastPoll_ = 0;
    LivePads pads_;
    replay::LiveInput input_;  // the mouse and the pads as the scene reads them
    bool closed_ = false;    // the user closed the window
    bool reported_ = false;  // and poll has said so
};

}  // namespace

std::unique_ptr<Presenter> makeLiveWindow(const LiveWindowOptions& options, std::string& error) {
    auto live = std::make_unique<LiveWindow>(options);
    if (!live->start(error)) return nullptr;
    return live;
}

}  // namespace runner
