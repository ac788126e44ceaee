// What the module writes with OutputDebugStringA, caught into the current host's buffer.
//
// Natively through the software platform's sink; on Windows through a vectored
// exception handler, since OutputDebugStringA raises DBG_PRINTEXCEPTION_C (parameters:
// length including the NUL, then the text) and completes once every handler has let the
// exception continue its search.
#include <cstring>

#include "host/host_impl.h"

#if !defined(_WIN32)
#include "platform/soft/controls/softwin.h"
#endif

namespace host {
namespace {

int gCaptureUsers = 0;

void append(const char* text, size_t length) {
    if (HostState* s = ServiceTable::current()) s->debugOutput.append(text, length);
}

#if defined(_WIN32)
constexpr DWORD kDebugPrintException = 0x40010006;
PVOID gHandler = nullptr;

LONG CALLBACK onException(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* r = info->ExceptionRecord;
    if (r->ExceptionCode == kDebugPrintException && r->NumberParameters >= 2) {
        const size_t length = static_cast<size_t>(r->ExceptionInformation[0]);
        const char* text = reinterpret_cast<const char*>(r->ExceptionInformation[1]);
        if (text != nullptr && length > 0) append(text, strnlen(text, length - 1));
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

void install() { gHandler = AddVectoredExceptionHandler(1, &onException); }
void uninstall() {
    if (gHandler != nullptr) RemoveVectoredExceptionHandler(gHandler);
    gHandler = nullptr;
}
#else
void sink(const char* text, void*) {
    if (text != nullptr) append(text, std::strlen(text));
}

void install() { SoftSetDebugOutputSink(&sink, nullptr); }
void uninstall() { SoftSetDebugOutputSink(nullptr, nullptr); }
#endif

}  // namespace

void Host::Impl::startDebugCapture() {
    if (gCaptureUsers++ == 0) install();
}

void Host::Impl::stopDebugCapture() {
    if (--gCaptureUsers == 0) uninstall();
}

std::string Host::takeDebugOutput() {
    std::string out;
    out.swap(impl_->debugOutput);
    return out;
}

}  // namespace host
