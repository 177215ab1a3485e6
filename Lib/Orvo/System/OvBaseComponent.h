//===- Orvo/System/OvBaseComponent.h - Initialiser and base components --------===//
//
// TOvInitializerComponent ends every construction with the virtual hook
// InitComponent. A C++ constructor cannot reach a derived override, so a
// component is built in two phases by one creation function: Create(AOwner)
// (or Create() without owner) runs the constructors, then InitComponent, and
// returns the object. When InitComponent raises, the half-built object is
// destroyed and the exception passes on. Each class declares its creation
// functions with OV_COMPONENT_CREATE; its constructors are protected, so no
// component escapes the hook. TOvBaseComponent adds the library version.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlComponents.h"
#include "Orvo/Rtl/RtlUnit.h"
#include "Orvo/System/OvVersion.h"

#include <memory>

namespace Orvo {

/// The root of the library's components.
class TOvInitializerComponent : public TComponent {
public:
    /// True while the component is being read from a stream.
    bool GetIsLoading() const { return ComponentState().Contains(TComponentStateFlag::csLoading); }
    /// True when the component lives in a form designer.
    bool GetIsDesignTime() const {
        return ComponentState().Contains(TComponentStateFlag::csDesigning);
    }

protected:
    /// Inserts the component into AOwner (when given); Create then calls InitComponent.
    explicit TOvInitializerComponent(TComponent* AOwner) : TComponent(AOwner) {}

    /// The end of every construction. Overrides call the inherited hook first,
    /// then set their defaults. Does nothing here.
    virtual void InitComponent() {}

    /// Builds a T with AOwner, runs its InitComponent and returns it. The
    /// owner (when given) owns the result. When InitComponent raises, the
    /// object is freed (taking itself out of its owner) and nothing is returned.
    template <class T> static T* Construct(TComponent* AOwner) {
        T* Component = new T(AOwner);
        try {
            static_cast<TOvInitializerComponent*>(Component)->InitComponent();
        } catch (...) {
            delete Component;
            throw;
        }
        return Component;
    }
};

} // namespace Orvo

/// Declares the creation functions of component class Class (put it in the
/// class body; it leaves the access at public): Create(AOwner) returns the
/// object owned by AOwner, Create() one owned by the caller.
#define OV_COMPONENT_CREATE(Class)                                                                 \
    friend class ::Orvo::TOvInitializerComponent;                                                  \
                                                                                                   \
public:                                                                                            \
    static Class* Create(::Orvo::TComponent* AOwner) {                                             \
        return Construct<Class>(AOwner);                                                           \
    }                                                                                              \
    static std::unique_ptr<Class> Create() {                                                       \
        return std::unique_ptr<Class>(Construct<Class>(nullptr));                                  \
    }

namespace Orvo {

/// Adds the library version.
class TOvBaseComponent : public TOvInitializerComponent {
    OV_COMPONENT_CREATE(TOvBaseComponent)

    /// The library version, "major.minor.release.build" (OV_VERSION_STRING).
    static string GetOrvoVersion() { return u"" OV_VERSION_STRING; }
    /// GetOrvoVersion, for an instance.
    string Version() const { return GetOrvoVersion(); }

protected:
    using TOvInitializerComponent::TOvInitializerComponent;
};

} // namespace Orvo

OV_DECLARE_UNIT_STEPS(OvBaseComponent)
