// Declarations of the model-family types, for headers that only pass them along.
#pragma once

namespace zolk::model_family {

struct ModelFamily;
class OnboardingOperations;

}  // namespace zolk::model_family
