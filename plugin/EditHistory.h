#pragma once

#include <cstddef>
#include <deque>
#include <optional>

namespace ozl::plugin
{

// The undo and redo steps of one snapshot. Each step holds the whole value
// before and after the edit, so undoing never depends on other steps.
template <typename Value>
class EditHistory
{
public:
    struct Entry
    {
        Value before;
        Value after;
    };

    static constexpr std::size_t kMaximumSteps = 100;

    // A step that changed nothing is not kept; a new step ends the redo branch.
    void record (const Value& before, const Value& after)
    {
        if (before == after)
            return;

        undoStack.push_back ({ before, after });
        if (undoStack.size() > kMaximumSteps)
            undoStack.pop_front();

        redoStack.clear();
    }

    std::optional<Value> undo()
    {
        if (const auto* entry = moveNewest (undoStack, redoStack))
            return entry->before;
        return std::nullopt;
    }

    // Both stacks together never exceed the limit, so no trimming is needed here.
    std::optional<Value> redo()
    {
        if (const auto* entry = moveNewest (redoStack, undoStack))
            return entry->after;
        return std::nullopt;
    }

    bool canUndo() const noexcept { return ! undoStack.empty(); }
    bool canRedo() const noexcept { return ! redoStack.empty(); }

    void clear() noexcept
    {
        undoStack.clear();
        redoStack.clear();
    }

    std::deque<Entry> undoStack; // newest at the back
    std::deque<Entry> redoStack; // newest at the back

private:
    static const Entry* moveNewest (std::deque<Entry>& from, std::deque<Entry>& to)
    {
        if (from.empty())
            return nullptr;

        to.push_back (from.back());
        from.pop_back();
        return &to.back();
    }
};

} // namespace ozl::plugin
