// Failures of the services that hand the module a new object, on demand.
#include "host/host_impl.h"

namespace host {
namespace {

// Counts service calls and makes a chosen one fail. failServiceCall arms a countdown for a listed
// service, and failThisCall, asked once per call, steps it down and answers true when it reaches
// zero.
constexpr const char* kFailableServices[] = {"PluginNewInstance", "newPicture", "MIRQGetControlGraphics",
                                             "pluginPictureGraphicsGetter"};

bool failable(const std::string& name) {
    for (const char* known : kFailableServices) {
        if (name == known) return true;
    }
    return false;
}

int countOf(const std::map<std::string, int>& counts, const std::string& name) {
    auto it = counts.find(name);
    return it != counts.end() ? it->second : 0;
}

}  // namespace

bool Host::Impl::failThisCall(const char* service) {
    ++serviceCalls[service];
    auto it = serviceFaults.find(service);
    if (it == serviceFaults.end() || it->second <= 0) return false;
    // Armed with 3, the count goes 2, 1, 0 and the third call fails; at 0 the test above lets
    // later calls pass.
    return --it->second == 0;
}

void Host::failServiceCall(const std::string& name, int nth) {
    // Names outside the list are ignored without an error.
    if (!failable(name)) return;
    // Zero or a negative nth disarms the fault.
    impl_->serviceFaults[name] = nth > 0 ? nth : 0;
}

int Host::serviceFaultPending(const std::string& name) const { return countOf(impl_->serviceFaults, name); }

int Host::serviceCalls(const std::string& name) const { return countOf(impl_->serviceCalls, name); }

}  // namespace host
