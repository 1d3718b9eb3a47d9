#include "kit/host/DesktopInput.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "kit/foundation/RunLoop.h"
#include "kit/ui/KeyInput.h"
#include "kit/ui/Window.h"

namespace kit {

namespace {
using Kind = DesktopAction::Kind;

// The phone's hardware each desktop key stands for.
std::optional<HardwareKey> hardwareKeyFor(SDL_Keycode key) {
    switch (key) {
        case SDLK_UP: case SDLK_PLUS: case SDLK_KP_PLUS: case SDLK_EQUALS: return HardwareKey::volumeUp;
        case SDLK_DOWN: case SDLK_MINUS: case SDLK_KP_MINUS: return HardwareKey::volumeDown;
        case SDLK_p: return HardwareKey::portrait;
        case SDLK_l: return HardwareKey::landscapeLeft;
        case SDLK_r: return HardwareKey::landscapeRight;
        case SDLK_u: return HardwareKey::upsideDown;
        case SDLK_f: return HardwareKey::faceUp;
        case SDLK_ESCAPE: return HardwareKey::escape;
        default: return std::nullopt;
    }
}

// Two fingers side by side about `centre`, `half` points either side.
void addPair(std::vector<DesktopAction>& out, Kind kind, Point centre, double half) {
    out.push_back(DesktopAction::touch(kind, Point{centre.x - half, centre.y}, 0));
    out.push_back(DesktopAction::touch(kind, Point{centre.x + half, centre.y}, 1));
}
}  // namespace

// The pinch's fingers with the pointer at `pointer`: finger 1 sits half the pinch distance right
// of where the pointer has got to, finger 0 mirrors it about the press point. The fingers never
// cross: a drag far to the left leaves them a few points apart.
std::vector<DesktopAction> DesktopInput::pinchFingers(Kind kind, Point pointer) const {
    constexpr double closest = 2;
    Point v{std::max(pinchDistance / 2 + pointer.x - anchor_.x, closest), pointer.y - anchor_.y};
    return {DesktopAction::touch(kind, Point{anchor_.x - v.x, anchor_.y - v.y}, 0), DesktopAction::touch(kind, Point{anchor_.x + v.x, anchor_.y + v.y}, 1)};
}

std::vector<DesktopAction> DesktopInput::translate(const SDL_Event& e, unsigned modifiers, bool editingText) {
    std::vector<DesktopAction> out;
    switch (e.type) {
        case SDL_QUIT: out.push_back(DesktopAction::of(Kind::quit)); break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) out.push_back(DesktopAction::of(Kind::quit));
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button != SDL_BUTTON_LEFT || pressed_) break;
            pressed_ = true;
            pinching_ = (modifiers & KMOD_CTRL) != 0;
            anchor_ = toPoints(e.button.x, e.button.y);
            if (pinching_) out = pinchFingers(Kind::touchDown, anchor_);
            else out.push_back(DesktopAction::touch(Kind::touchDown, anchor_, 0));
            break;
        case SDL_MOUSEMOTION:
            if (!pressed_) break;
            if (pinching_) out = pinchFingers(Kind::touchMove, toPoints(e.motion.x, e.motion.y));
            else out.push_back(DesktopAction::touch(Kind::touchMove, toPoints(e.motion.x, e.motion.y), 0));
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button != SDL_BUTTON_LEFT || !pressed_) break;
            if (pinching_) out = pinchFingers(Kind::touchUp, toPoints(e.button.x, e.button.y));
            else out.push_back(DesktopAction::touch(Kind::touchUp, toPoints(e.button.x, e.button.y), 0));
            pressed_ = pinching_ = false;
            break;
        case SDL_MOUSEWHEEL: {
            if (pressed_) break;  // the mouse is a finger on the glass just now
            double x = e.wheel.preciseX, y = e.wheel.preciseY;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
                x = -x;
                y = -y;
            }
            Point at = toPoints(e.wheel.mouseX, e.wheel.mouseY);
            if (modifiers & KMOD_CTRL) {
                if (y == 0) break;
                // One whole pinch a notch: down, apart or together, up (the recogniser needs two
                // moves: one to begin, one to change).
                double half = pinchDistance / 2, end = half * std::pow(zoomPerNotch, y);
                addPair(out, Kind::touchDown, at, half);
                addPair(out, Kind::touchMove, at, (half + end) / 2);
                addPair(out, Kind::touchMove, at, end);
                addPair(out, Kind::touchUp, at, end);
                break;
            }
            // SDL's wheel turns up and right as positive; content offsets grow down and right.
            Point notches{x, -y};
            if ((modifiers & KMOD_SHIFT) && x == 0) notches = Point{-y, 0};
            if (notches.x == 0 && notches.y == 0) break;
            out.push_back(DesktopAction::scroll(at, notches));
            break;
        }
        case SDL_TEXTINPUT:
            if (!editingText) break;
            out.push_back(DesktopAction::typed(e.text.text));
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: out = key(e, editingText); break;
        default: break;
    }
    return out;
}

std::vector<DesktopAction> DesktopInput::key(const SDL_Event& e, bool editingText) {
    std::vector<DesktopAction> out;
    SDL_Keycode sym = e.key.keysym.sym;
    if (e.type == SDL_KEYUP) {
        // Only a key that went down as hardware comes up as hardware (a volume button acts at its
        // release: a key typed into a text field must not fire the shutter).
        auto key = hardwareKeyFor(sym);
        if (key && keysDown_.erase(*key)) out.push_back(DesktopAction::hardware(Kind::releaseKey, *key));
        return out;
    }
    if (editingText) {
        // Typed characters arrive as text input; these keys edit. Held down, they repeat.
        if (sym == SDLK_BACKSPACE) out.push_back(DesktopAction::of(Kind::deleteBackward));
        else if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER) out.push_back(DesktopAction::typed("\n"));
        else if (sym == SDLK_ESCAPE && !e.key.repeat) out.push_back(DesktopAction::of(Kind::endEditing));
        return out;
    }
    if (e.key.repeat) return out;
    if (auto key = hardwareKeyFor(sym)) {
        keysDown_.insert(*key);
        out.push_back(DesktopAction::hardware(Kind::pressKey, *key));
    }
    return out;
}

bool DesktopInput::isEditingText(const Window* window) { return window && window->keyInput(); }

void DesktopInput::perform(const std::vector<DesktopAction>& actions, Window* window) {
    for (const auto& a : actions) {
        switch (a.kind) {
            case Kind::touchDown: if (window) window->touchDown(a.point, a.finger); break;
            case Kind::touchMove: if (window) window->touchMove(a.point, a.finger); break;
            case Kind::touchUp: if (window) window->touchUp(a.point, a.finger); break;
            case Kind::scrollWheel: if (window) window->scrollWheel(a.point, a.notches); break;
            case Kind::insertText:
                if (KeyInput* input = window ? window->keyInput() : nullptr) input->insertText(a.text);
                break;
            case Kind::deleteBackward:
                if (KeyInput* input = window ? window->keyInput() : nullptr) input->deleteBackward();
                break;
            case Kind::endEditing: if (window) window->endEditing(); break;
            case Kind::pressKey: pressHardwareKey(a.key); break;
            case Kind::releaseKey: releaseHardwareKey(a.key); break;
            case Kind::quit: RunLoop::main().stop(); break;
        }
    }
}

}  // namespace kit
