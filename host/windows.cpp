// Windows and the controls placed on them.
#include "host/dib32.h"
#include "host/host_impl.h"

namespace host {

// Keeps windows as 32-bit bitmaps in memory and runs the life of the controls on them. newWindow
// builds the bitmap and its device context; addControl allocates a control, then runs its
// construct and open routines; paint and closeControl run the later ones. A window's controls_
// holds one reference to each control on it, which closeControl gives back. GDI may queue drawing,
// so the pixels are flushed before they are read or written directly. A pixel outside the window
// reads as 0xFFFFFFFF.
uint32_t Window::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0xFFFFFFFFu;
    GdiFlush();
    return bits_[static_cast<size_t>(y) * width_ + x];
}

// The flush covers drawing done up to this call; after further drawing, call it again before
// reading through the pointer.
const uint32_t* Window::bits() const {
    GdiFlush();
    return bits_;
}

void Window::fill(uint32_t colour) {
    // Without the flush, drawing still queued could land on top of the fill.
    GdiFlush();
    fillPixels(bits_, static_cast<size_t>(width_) * height_, colour);
}

// A live object of another kind counts as a stale reference, just like a dead one; null gives null
// and is not counted.
ControlData* Host::Impl::controlOf(HostRef control) {
    ObjectHeader* header = use(control);
    if (header == nullptr) return nullptr;
    if (header->kind != ObjectKind::Control) {
        ++staleReferences;
        return nullptr;
    }
    return header->control;
}

void Host::Impl::releaseWindow(Window& window) {
    if (window.dc_ != nullptr) {
        // GDI does not delete a bitmap that is selected into a context, so the previous one goes
        // back in first. The steps test for null because newWindow also calls this for a
        // half-built window.
        SelectObject(window.dc_, window.previous_);
        DeleteDC(window.dc_);
    }
    if (window.bitmap_ != nullptr) DeleteObject(window.bitmap_);
    window.dc_ = nullptr;
    window.bitmap_ = nullptr;
    window.bits_ = nullptr;
}

Window& Host::newWindow(int width, int height, uint32_t fill) {
    if (width < 1 || height < 1) throw CallError("a window needs a size of at least 1 x 1");
    std::unique_ptr<Window> window(new Window());
    window->width_ = width;
    window->height_ = height;
    window->bitmap_ = createDib32(width, height, &window->bits_);
    if (window->bitmap_ != nullptr) window->dc_ = CreateCompatibleDC(nullptr);
    if (window->dc_ != nullptr) window->previous_ = SelectObject(window->dc_, window->bitmap_);
    // One test covers three failures: each step runs only if the one before succeeded, so
    // previous_ stays null without a bitmap, without a context or when the selection is refused.
    if (window->previous_ == nullptr) {
        impl_->releaseWindow(*window);
        throw CallError("the platform refused a " + std::to_string(width) + " x " + std::to_string(height) +
                        " window");
    }
    window->fill(fill);
    impl_->windows.push_back(std::move(window));
    return *impl_->windows.back();
}

HostRef Host::addControl(Window& window, const std::string& controlName, int left, int top, int width,
                         int height, const std::map<std::string, EventHandler>& handlers) {
    const int index = impl_->typeIndex(controlName);
    if (index < 0 || !impl_->types[index].isControl) throw CallError("no control type " + controlName);
    // Event names are checked before anything is allocated, so an unknown one throws without
    // leaving a half-made control on the window.
    for (const auto& [event, handler] : handlers) {
        if (impl_->types[index].event(event) == nullptr) throw CallError(controlName + " has no event " + event);
    }
    HostRef control = impl_->allocate(ObjectKind::Control, index);
    if (control == nullptr) throw CallError("out of memory for a " + controlName);
    auto* data = new ControlData;
    data->window = &window;
    data->left = left;
    data->top = top;
    data->width = width;
    data->height = height;
    // The control has its window and position before construct runs, so that routine can already
    // ask for its bounds or graphics.
    impl_->find(control)->control = data;
    window.controls_.push_back(control);  // the window's reference: the one allocate gave

    Impl::Hold hold(*impl_, control);
    const TypeInfo& type = impl_->types[index];
    if (ObjectRoutine construct = type.behaviour[kBehaviourConstruct]) construct(control);
    // Filled in after construct and before open, so handlers are in place for events raised while
    // opening. The key is the event's host-wide index, not its position in the type; empty
    // handlers are skipped.
    for (const auto& [event, handler] : handlers) {
        if (handler) data->handlers[type.event(event)->index] = handler;
    }
    if (ObjectRoutine open = type.behaviour[kBehaviourOpen]) open(control);
    return control;
}

void Host::paint(HostRef control) {
    if (impl_->controlOf(control) == nullptr) throw CallError("paint: not a live control");
    Impl::Hold hold(*impl_, control);
    if (ObjectRoutine routine = typeOf(control)->behaviour[kBehaviourPaint]) routine(control);
}

void Host::closeControl(HostRef control) {
    ControlData* data = impl_->controlOf(control);
    if (data == nullptr) throw CallError("closeControl: not a live control");
    // closing stops a second close from inside the close routine; the null window stops one
    // afterwards, when other references keep the object alive.
    if (data->window == nullptr || data->closing) throw CallError("closeControl: the control is closed already");
    {
        Impl::Hold hold(*impl_, control);
        data->closing = true;
        if (ObjectRoutine routine = typeOf(control)->behaviour[kBehaviourClose]) routine(control);
        data = impl_->controlOf(control);  // the routine may have re-entered the host
        // Returning here also skips the release at the end, which is due only while the control is
        // still on its window.
        if (data == nullptr || data->window == nullptr) return;
        auto& list = data->window->controls_;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (*it == control) {
                list.erase(it);
                break;
            }
        }
        data->window = nullptr;
    }
    impl_->release(control);  // the window's reference
}

// Uses find, so asking about a dead control leaves staleReferences unchanged. A closed control
// that is still referenced gives null.
Window* Host::windowOf(HostRef control) const {
    ObjectHeader* header = impl_->find(control);
    return header != nullptr && header->control != nullptr ? header->control->window : nullptr;
}

HostRect Host::bounds(HostRef control) const {
    ObjectHeader* header = impl_->find(control);
    if (header == nullptr || header->control == nullptr) throw CallError("bounds: not a live control");
    const ControlData& c = *header->control;
    // The host's rectangle is 16-bit; larger values wrap.
    return rectOf(c);
}

// Only stores the numbers, with no range check; no behaviour routine runs, so repainting is up to
// the caller.
void Host::setBounds(HostRef control, int left, int top, int width, int height) {
    ControlData* data = impl_->controlOf(control);
    if (data == nullptr) throw CallError("setBounds: not a live control");
    data->left = left;
    data->top = top;
    data->width = width;
    data->height = height;
}

}  // namespace host
