#include "app/single_instance.hpp"

namespace qmk {

namespace {

std::u16string folded_path(std::u16string_view path) {
    std::u16string out;
    out.reserve(path.size());
    for (char16_t c : path) {
        if (c == u'/') {
            c = u'\\';
        } else if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - u'a' + u'A');
        }
        out += c;
    }
    // "C:\" keeps its separator: without it the name would mean the drive's current folder.
    while (out.size() > 1 && out.back() == u'\\' && out[out.size() - 2] != u':') {
        out.pop_back();
    }
    return out;
}

// FNV-1a over the UTF-16 code units, low byte first: stable across builds and machines.
std::uint64_t path_hash(std::u16string_view path) {
    std::uint64_t h = 14695981039346656037ull;
    for (char16_t c : path) {
        for (unsigned byte : {unsigned(c & 0xFF), unsigned(c >> 8)}) {
            h ^= byte;
            h *= 1099511628211ull;
        }
    }
    return h;
}

} // namespace

std::uint64_t instance_guard_key(std::u16string_view full_path) {
    const std::uint64_t h = path_hash(folded_path(full_path));
    return h == 0 ? 1 : h;
}

std::u16string instance_guard_name(std::u16string_view full_path) {
    static constexpr char16_t DIGITS[] = u"0123456789abcdef";
    std::u16string name = u"OrvaneClient-";
    const std::uint64_t h = instance_guard_key(full_path);
    for (int shift = 60; shift >= 0; shift -= 4) {
        name += DIGITS[(h >> shift) & 0xF];
    }
    return name;
}

InstanceVerdict settle_instance(const InstanceSteps& steps) {
    const MonoInstant start = steps.now();
    for (;;) {
        const bool waited_out = steps.now() - start >= HOLDER_WAIT_LIMIT;
        switch (steps.claim(waited_out)) {
        case GuardClaim::Taken:
            return InstanceVerdict::Run;
        case GuardClaim::Denied:
            return InstanceVerdict::OtherUser;
        case GuardClaim::Held:
            break;
        }
        if (steps.holder_window_shown()) {
            return InstanceVerdict::SwitchToHolder;
        }
        if (waited_out) {
            return InstanceVerdict::Run;
        }
        steps.sleep(HOLDER_POLL_INTERVAL);
    }
}

} // namespace qmk
