#include "kit/host/WindowHost.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "kit/foundation/Console.h"
#include "kit/foundation/RunLoop.h"
#include "kit/host/DesktopInput.h"
#include "kit/ui/Layer.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/Screen.h"
#include "kit/ui/Window.h"

namespace kit {

struct WindowHost::Impl {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int pixelWidth = 0, pixelHeight = 0;
    double scale = 1;
    Size shownSize;  // the key window's size in points that the window was last fitted to
    double frameInterval = 1.0 / 60.0;
    double lastFrame = -1;
    long frames = 0;
    // What the frame on screen shows: the main run loop's work and the layers' contents up to
    // these counts, and every input event handled before it.
    uint64_t shownWork = 0, shownContents = 0;
    bool changedSinceFrame = true;
    uint64_t observer = 0;
    Renderer uiRenderer;
    // The mouse and keyboard as the phone's touches, scrolls, text and buttons.
    DesktopInput input;

    // The scale at which a screen of `size` points fits the display (at most 2 pixels a point).
    static double fittingScale(Size size);
    // A turned interface turns the desktop window: it takes the key window's size.
    void followInterfaceSize();
    void handle(const SDL_Event& e);
    void frame();
    // `contents` receives the shown layers' contents state to remember once drawn.
    bool needsFrame(uint64_t& contents) const;
    void renderFrame();
};

bool WindowHost::displayAvailable() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    if (!((x && *x) || (w && *w))) return false;
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    return true;
}

WindowHost::WindowHost() : impl_(std::make_unique<Impl>()) {}

WindowHost::~WindowHost() {
    if (impl_->observer) RunLoop::main().removeObserver(impl_->observer);
    if (impl_->texture) SDL_DestroyTexture(impl_->texture);
    if (impl_->renderer) SDL_DestroyRenderer(impl_->renderer);
    if (impl_->window) SDL_DestroyWindow(impl_->window);
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void WindowHost::raise() {
    if (impl_->window) SDL_RaiseWindow(impl_->window);
}

double WindowHost::scale() const { return impl_->scale; }
long WindowHost::framesRendered() const { return impl_->frames; }

bool WindowHost::open(const std::string& title, std::string& error) {
    if (!displayAvailable()) {
        error = "no display";
        return false;
    }
    Rect screen = Screen::main().bounds();
    impl_->scale = Impl::fittingScale(screen.size);
    impl_->shownSize = screen.size;
    impl_->pixelWidth = static_cast<int>(std::lround(screen.width() * impl_->scale));
    impl_->pixelHeight = static_cast<int>(std::lround(screen.height() * impl_->scale));
    impl_->input = DesktopInput(impl_->scale);
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) impl_->frameInterval = 1.0 / mode.refresh_rate;

    impl_->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, impl_->pixelWidth,
                                     impl_->pixelHeight, SDL_WINDOW_SHOWN);
    if (!impl_->window) {
        error = SDL_GetError();
        return false;
    }
    impl_->renderer = SDL_CreateRenderer(impl_->window, -1, 0);
    if (!impl_->renderer) impl_->renderer = SDL_CreateRenderer(impl_->window, -1, SDL_RENDERER_SOFTWARE);
    if (!impl_->renderer) {
        error = SDL_GetError();
        return false;
    }
    // Typed text arrives as text input events (composed characters included).
    SDL_StartTextInput();
    impl_->texture = SDL_CreateTexture(impl_->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                       impl_->pixelWidth, impl_->pixelHeight);
    if (!impl_->texture) {
        error = SDL_GetError();
        return false;
    }
    return true;
}

double WindowHost::Impl::fittingScale(Size size) {
    // Fit the phone's screen into 90 % of the display's usable area, at most 2 pixels per point.
    SDL_Rect usable{0, 0, 1280, 1024};
    SDL_GetDisplayUsableBounds(0, &usable);
    double fit = std::min(usable.w * 0.9 / size.width, usable.h * 0.9 / size.height);
    return std::clamp(fit, 0.25, 2.0);
}

void WindowHost::Impl::followInterfaceSize() {
    Window* w = Window::keyWindow();
    if (!w || !window) return;
    Size size = w->bounds().size;
    if (size == shownSize) return;
    shownSize = size;
    double fit = fittingScale(size);
    int width = static_cast<int>(std::lround(size.width * fit)), height = static_cast<int>(std::lround(size.height * fit));
    if (width == pixelWidth && height == pixelHeight) return;
    SDL_Texture* turned = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!turned) {
        print(std::string("The window cannot turn: ") + SDL_GetError());
        return;
    }
    SDL_DestroyTexture(texture);
    texture = turned;
    scale = fit;
    input.setPixelsPerPoint(fit);
    pixelWidth = width;
    pixelHeight = height;
    SDL_SetWindowSize(window, width, height);
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

void WindowHost::Impl::handle(const SDL_Event& e) {
    Window* w = Window::keyWindow();
    DesktopInput::perform(input.translate(e, SDL_GetModState(), DesktopInput::isEditingText(w)), w);
}

void WindowHost::Impl::renderFrame() {
    Window* w = Window::keyWindow();
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return;
    if (w) {
        uiRenderer.renderInto(*w, scale, static_cast<uint8_t*>(pixels), pixelWidth, pixelHeight, pitch);
    } else {
        for (int y = 0; y < pixelHeight; ++y) std::fill_n(static_cast<uint8_t*>(pixels) + y * pitch, pixelWidth * 4, 0);
    }
    SDL_UnlockTexture(texture);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    ++frames;
}

namespace {
// What the drawing of a layer tree depends on besides the main thread's work: whether an animation
// runs in it (its values follow the clock), and the contents generations of its shown layers (new
// frames from other threads, the camera preview's among them), summed.
struct TreeState {
    bool animating = false;
    uint64_t contents = 0;
};
void visit(const Layer& layer, TreeState& state) {
    if (layer.hasAnimations()) state.animating = true;
    if (layer.isHidden() && !layer.hasAnimations()) return;
    state.contents += layer.contentsGeneration();
    if (auto mask = layer.mask()) visit(*mask, state);
    for (const auto& sublayer : layer.sublayers()) visit(*sublayer, state);
}
}  // namespace

// Whether the screen may now look different from the frame shown last. Views and layers change
// only on the main thread, in run-loop blocks, timers and input handling; pixels from other
// threads (the camera preview) arrive as contents changes of a layer; running animations follow
// the clock. Anything else leaves the window as it is, and drawing it again would cost a whole
// frame of work for the same picture. A preview covered by another screen (not in the window's
// shown layers) draws nothing.
bool WindowHost::Impl::needsFrame(uint64_t& contents) const {
    TreeState state;
    if (Window* w = Window::keyWindow()) visit(*w->layer(), state);
    contents = state.contents;
    return changedSinceFrame || state.animating || RunLoop::main().workCount() != shownWork ||
           state.contents != shownContents;
}

void WindowHost::Impl::frame() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        handle(e);
        changedSinceFrame = true;  // input, or the desktop uncovering the window
    }
    double now = RunLoop::main().now();
    if (lastFrame >= 0 && now - lastFrame < frameInterval * 0.95) return;
    // Taken before drawing: work that the drawing itself sets off shows in the next frame.
    const uint64_t work = RunLoop::main().workCount();
    uint64_t contents = 0;
    if (!needsFrame(contents)) return;
    lastFrame = now;
    shownWork = work;
    shownContents = contents;
    changedSinceFrame = false;
    followInterfaceSize();
    renderFrame();
}

int WindowHost::run() {
    impl_->observer = RunLoop::main().addObserver([this] { impl_->frame(); });
    RunLoop::main().run();
    RunLoop::main().removeObserver(impl_->observer);
    impl_->observer = 0;
    return 0;
}

}  // namespace kit
