#pragma once
// The heights a widget measured for its last few widths: layouts ask a text widget its height for
// the same few widths again and again, and each answer is a text layout. Main thread only, as the
// widgets that keep them.

#include <array>
#include <cstddef>
#include <limits>
#include <optional>

namespace corvane::ui {

template <std::size_t Count>
class KeptHeights {
public:
    std::optional<int> find(int width) const {
        for (const Kept& kept : kept_) {
            if (kept.width == width) return kept.height;
        }
        return std::nullopt;
    }
    // Kept in place of the oldest.
    void keep(int width, int height) {
        kept_[next_] = Kept{width, height};
        next_ = (next_ + 1) % Count;
    }
    void clear() {
        kept_.fill(Kept{});
        next_ = 0;
    }

private:
    struct Kept {
        int width = std::numeric_limits<int>::min();  // no width asked for
        int height = 0;
    };
    std::array<Kept, Count> kept_{};
    std::size_t next_ = 0;
};

}  // namespace corvane::ui
