#pragma once
// The base of every asset: an object with a name in a package, and the copy
// operations the registry and the asset tools need (replace contents in
// place, duplicate under another name).
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace host::assets {

// A tag the asset registry knows without loading the asset: "Skeleton" with
// the object path of the asset's Skeleton, say.
struct AssetTag {
    std::string key;
    std::string value;
};

class Object {
public:
    Object(std::string package_name, std::string name) : package_(std::move(package_name)), name_(std::move(name)) {}
    virtual ~Object() = default;

    const std::string& name() const { return name_; }
    const std::string& package_name() const { return package_; }
    // "/Game/Folder/Name.Name"
    std::string object_path() const { return package_ + "." + name_; }
    // The class's path, "/Script/Engine.Skeleton".
    virtual std::string class_path() const = 0;

    // Takes over the contents of an object of the same class, keeping this
    // object's identity and path. False (and nothing changed) for another class.
    virtual bool copy_contents_from(const Object& other) = 0;
    // The same, moving the contents: other is left empty.
    virtual bool move_contents_from(Object& other) = 0;
    // A new, unregistered object with this object's contents under another path.
    virtual std::shared_ptr<Object> clone_as(std::string package_name, std::string name) const = 0;
    // Clears every reference this object holds to gone (an asset being deleted).
    virtual void drop_references_to(const Object& gone) { (void)gone; }
    virtual std::vector<AssetTag> tags() const { return {}; }

protected:
    Object(const Object&) = default;
    Object& operator=(const Object&) = default;
    void set_path(std::string package_name, std::string name) {
        package_ = std::move(package_name);
        name_ = std::move(name);
    }

private:
    std::string package_;
    std::string name_;
};

// The copy operations of one concrete asset class, written once.
template <class Derived>
class ObjectOf : public Object {
public:
    using Object::Object;

    bool copy_contents_from(const Object& other) override {
        const auto* same = dynamic_cast<const Derived*>(&other);
        if (same == nullptr) return false;
        if (same != this) keeping_path([&] { static_cast<Derived&>(*this) = *same; });
        return true;
    }

    bool move_contents_from(Object& other) override {
        auto* same = dynamic_cast<Derived*>(&other);
        if (same == nullptr) return false;
        if (same != this) keeping_path([&] { static_cast<Derived&>(*this) = std::move(*same); });
        return true;
    }

    std::shared_ptr<Object> clone_as(std::string package_name, std::string name) const override {
        auto copy = std::make_shared<Derived>(static_cast<const Derived&>(*this));
        copy->set_path(std::move(package_name), std::move(name));
        return copy;
    }

private:
    // Runs assign, which overwrites the path along with the contents, and
    // puts this object's path back.
    template <class Assign>
    void keeping_path(Assign assign) {
        std::string package = package_name();
        std::string own_name = name();
        assign();
        set_path(std::move(package), std::move(own_name));
    }
};

// Whether ref points at object (a shared or weak reference held by an asset).
template <class Ref>
bool refers_to(const Ref& ref, const Object& object) {
    if constexpr (requires { ref.lock(); }) {
        return ref.lock().get() == &object;
    } else {
        return ref.get() == &object;
    }
}

// A reference to an asset by its object path, loaded on use.
struct SoftObjectPath {
    std::string path;  // "/Game/Folder/Name.Name"; empty for none

    bool is_null() const { return path.empty(); }
    const std::string& to_string() const { return path; }
};

}  // namespace host::assets
