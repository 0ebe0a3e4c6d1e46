// The progress bar: a position in a range, drawn as a filled part.

#include "platform/ui/controls/control_support.h"

#include <algorithm>
#include <utility>

namespace vsp::ui {

namespace {

// The range defaults to 0 to 100 and the position starts at 0. PBM_STEPIT advances the position by
// step, which starts at 10.
struct ProgressState : ControlState {
    int minimum = 0;
    int maximum = 100;
    int position = 0;
    int step = 10;
};

// The upper bound is max(minimum, maximum), so std::clamp always gets a low bound no greater than
// its high bound. If the range is inverted, the position collapses to minimum. For example, with
// minimum 50 and maximum 10 the bounds become 50..50, so any position gives 50.
int Clamp(const ProgressState& state, int position) {
    return std::clamp(position, state.minimum, std::max(state.minimum, state.maximum));
}

// This is the pair of ints that PBM_GETRANGE writes through lParam.
struct PBRANGE {
    int iLow;
    int iHigh;
};

} // namespace

LRESULT ProgressProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ProgressState* state = StateFor<ProgressState>(window, message);
    if (state == nullptr)
        return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
        // The old range is packed before the new one is stored. MAKELRESULT keeps only the low 16
        // bits of each bound.
        LRESULT previous =
            MAKELRESULT(static_cast<DWORD>(state->minimum), static_cast<DWORD>(state->maximum));
        if (message == PBM_SETRANGE) {
            // PBM_SETRANGE takes the bounds as the unsigned low and high words of lParam, so both
            // lie in 0..65535. PBM_SETRANGE32 takes full ints from wParam and lParam.
            state->minimum = LOWORD(static_cast<DWORD_PTR>(lParam));
            state->maximum = HIWORD(static_cast<DWORD_PTR>(lParam));
        } else {
            state->minimum = static_cast<int>(wParam);
            state->maximum = static_cast<int>(lParam);
        }
        // The position is re-kept inside the new range, so a shrinking range also moves it.
        state->position = Clamp(*state, state->position);
        InvalidateRect(window, nullptr, TRUE);
        return previous;
    }
    case PBM_GETRANGE: {
        if (lParam != 0)
            *reinterpret_cast<PBRANGE*>(lParam) = PBRANGE{state->minimum, state->maximum};
        // A nonzero wParam asks for the low bound and zero asks for the high bound. Both bounds
        // are still written when a buffer is given.
        return wParam != 0 ? state->minimum : state->maximum;
    }
    case PBM_SETPOS:
    case PBM_DELTAPOS:
    case PBM_STEPIT: {
        int previous = state->position;
        if (message == PBM_SETPOS)
            state->position = Clamp(*state, static_cast<int>(wParam));
        else if (message == PBM_DELTAPOS)
            state->position = Clamp(*state, state->position + static_cast<int>(wParam));
        else {
            // Stepping past maximum wraps the overshoot onto minimum rather than clamping. For
            // example, with range 0..100, position 95 and step 10, next is 105 and the position
            // becomes 0 + 5 = 5.
            int next = state->position + state->step;
            state->position =
                next > state->maximum ? state->minimum + (next - state->maximum) : next;
        }
        InvalidateRect(window, nullptr, TRUE);
        return previous;
    }
    case PBM_SETSTEP:
        // PBM_SETSTEP stores the new step and returns the old one.
        return std::exchange(state->step, static_cast<int>(wParam));
    case PBM_GETPOS:
        return state->position;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client{};
        GetClientRect(window, &client);
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
        // A range of at least 1 keeps the division below from dividing by zero when minimum equals
        // maximum.
        int range = std::max(state->maximum - state->minimum, 1);
        // The filled width is proportional to the position. For example, in a 200-pixel client
        // with range 0..100 and position 25, the width is 200 * 25 / 100 = 50.
        RECT done{0, 0, client.right * (state->position - state->minimum) / range, client.bottom};
        FillRect(dc, &done, GetSysColorBrush(COLOR_HIGHLIGHT));
        EndPaint(window, &paint);
        return 0;
    }
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

} // namespace vsp::ui
