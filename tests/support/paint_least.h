// The least an encoder painting in screen order needs for a paint problem, by an exact
// search kept apart from the door's painter; the operations that reach it in *ops when
// given. Slow, and its tables grow with the screen's colours: for tests and benchmarks.
#pragma once

#include "encoder_plan.h"

#include <vector>

int paint_least(const PaintProblem& problem, const PaintCosts& costs,
                std::vector<PaintOp>* ops = nullptr);

// Suits Encoder::set_least_search.
inline int paint_least_cost(const PaintProblem& problem, const PaintCosts& costs) {
    return paint_least(problem, costs, nullptr);
}
