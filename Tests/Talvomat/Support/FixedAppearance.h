#pragma once

#include "TalvoServices/AppearanceSource.h"

/// An appearance source whose answer the test sets; flip() announces a change.
class FixedAppearance final : public AppearanceSource {
public:
    explicit FixedAppearance(bool dark = false)
        : dark(dark)
    {
    }
    bool dark;
    bool prefersDark() const override { return dark; }
    void flip(bool toDark)
    {
        dark = toDark;
        emit changed();
    }
};
