// The property table of one reflectable class, in place of type-library
// reflection: its type name, its members in interface order (readable
// parameterless properties and the enumerator slot), its collection items
// and its no-argument methods that return an object ("Add"). Built once per
// class with TypeInfo::Builder<T> and kept for the program's lifetime:
//
//   static const TypeInfo info = TypeInfo::Builder<UriRule>(QStringLiteral("UriRule"))
//       .text(QStringLiteral("Part"), &UriRule::Part, &UriRule::setPart)
//       .int32(QStringLiteral("Count"), &UriRule::Count)
//       .build();
#pragma once

#include <QString>
#include <QStringView>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/reflect/IReflectable.h"
#include "platform/reflect/PropType.h"
#include "platform/reflect/PropertyInfo.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/Variant.h"

// A member of a class's interface as the serializer walks it: a property,
// or the slot of the collection enumerator (which has no property).
struct GM_EXPORT Member {
    enum class Kind { Property, Enumerator };
    Kind kind = Kind::Property;
    PropertyInfo property;  // empty for the enumerator slot

    bool isEnumerator() const { return kind == Kind::Enumerator; }
};

class GM_EXPORT TypeInfo {
public:
    template <class T>
    class Builder;

    const QString& typeName() const { return typeName_; }
    const std::vector<Member>& members() const { return members_; }
    // nullptr when the class has no such property; ASCII case is ignored.
    const PropertyInfo* property(QStringView name) const;
    bool hasEnumerator() const { return static_cast<bool>(enumerator_); }
    // The collection's items in order; 438 when the class has no enumerator.
    std::vector<std::shared_ptr<IReflectable>> enumerate(IReflectable& object) const;
    // Calls a no-argument method returning an object, named without regard
    // to ASCII case; 438 when the class has no such method.
    std::shared_ptr<IReflectable> invoke(IReflectable& object, QStringView method) const;

private:
    using Items = std::vector<std::shared_ptr<IReflectable>>;
    using Enumerator = std::function<Items(IReflectable&)>;
    using Method = std::function<std::shared_ptr<IReflectable>(IReflectable&)>;

    QString typeName_;
    std::vector<Member> members_;  // interface order
    Enumerator enumerator_;        // empty unless the class is a collection
    std::vector<std::pair<QString, Method>> methods_;
};

// Adds members in the order of calls. Getters and setters are anything
// std::invoke accepts with a T& (member function pointers, lambdas). A
// getter's result is converted to the declared kind; a setter receives the
// declared kind's C++ type (QString, bool, qint16, qint32 or Variant).
template <class T>
class TypeInfo::Builder {
    static_assert(std::is_base_of_v<IReflectable, T>, "a property table belongs to an IReflectable");

public:
    explicit Builder(QString typeName) { info_.typeName_ = std::move(typeName); }

    template <class Get>
    Builder& text(const QString& name, Get get) { return plain<PropType::Text>(name, std::move(get)); }
    template <class Get, class Set>
    Builder& text(const QString& name, Get get, Set set) { return plain<PropType::Text>(name, std::move(get), std::move(set)); }
    template <class Get>
    Builder& boolean(const QString& name, Get get) { return plain<PropType::Boolean>(name, std::move(get)); }
    template <class Get, class Set>
    Builder& boolean(const QString& name, Get get, Set set) { return plain<PropType::Boolean>(name, std::move(get), std::move(set)); }
    template <class Get>
    Builder& int16(const QString& name, Get get) { return plain<PropType::Int16>(name, std::move(get)); }
    template <class Get, class Set>
    Builder& int16(const QString& name, Get get, Set set) { return plain<PropType::Int16>(name, std::move(get), std::move(set)); }
    template <class Get>
    Builder& int32(const QString& name, Get get) { return plain<PropType::Int32>(name, std::move(get)); }
    template <class Get, class Set>
    Builder& int32(const QString& name, Get get, Set set) { return plain<PropType::Int32>(name, std::move(get), std::move(set)); }
    template <class Get>
    Builder& variant(const QString& name, Get get) { return plain<PropType::Variant>(name, std::move(get)); }
    template <class Get, class Set>
    Builder& variant(const QString& name, Get get, Set set) { return plain<PropType::Variant>(name, std::move(get), std::move(set)); }

    // A property holding a nested reflectable object (read-only).
    template <class Get>
    Builder& object(const QString& name, Get get)
    {
        Member m;
        m.property.name = name;
        m.property.type = PropType::Object;
        m.property.getObject = [get = std::move(get)](IReflectable& o) -> std::shared_ptr<IReflectable> {
            return std::invoke(get, self(o));
        };
        info_.members_.push_back(std::move(m));
        return *this;
    }

    // The collection's items, a range of shared pointers to reflectable
    // objects; its slot takes this place in the member order.
    template <class Fn>
    Builder& enumerator(Fn fn)
    {
        info_.enumerator_ = [fn = std::move(fn)](IReflectable& o) {
            Items out;
            for (auto&& item : std::invoke(fn, self(o)))
                out.push_back(std::shared_ptr<IReflectable>(item));
            return out;
        };
        Member m;
        m.kind = Member::Kind::Enumerator;
        info_.members_.push_back(std::move(m));
        return *this;
    }

    // A no-argument method returning a new reflectable object.
    template <class Fn>
    Builder& method(const QString& name, Fn fn)
    {
        info_.methods_.emplace_back(name, [fn = std::move(fn)](IReflectable& o) -> std::shared_ptr<IReflectable> {
            return std::invoke(fn, self(o));
        });
        return *this;
    }

    TypeInfo build() const { return info_; }

private:
    static T& self(IReflectable& o) { return dynamic_cast<T&>(o); }

    template <PropType K, class R>
    static Variant toVariant(R&& value)
    {
        if constexpr (K == PropType::Boolean)
            return Variant(static_cast<bool>(value));
        else if constexpr (K == PropType::Int16)
            return Variant(static_cast<qint16>(value));
        else if constexpr (K == PropType::Int32)
            return Variant(static_cast<qint32>(value));
        else
            return Variant(std::forward<R>(value));
    }

    template <PropType K>
    static auto fromVariant(const Variant& v)
    {
        if constexpr (K == PropType::Text)
            return v.toString();
        else if constexpr (K == PropType::Boolean)
            return v.toBool();
        else if constexpr (K == PropType::Int16)
            return v.toInt16();
        else if constexpr (K == PropType::Int32)
            return v.toInt32();
        else
            return v;
    }

    template <PropType K, class Get>
    Builder& plain(const QString& name, Get get)
    {
        Member m;
        m.property.name = name;
        m.property.type = K;
        m.property.get = [get = std::move(get)](IReflectable& o) -> Variant {
            return toVariant<K>(std::invoke(get, self(o)));
        };
        info_.members_.push_back(std::move(m));
        return *this;
    }

    template <PropType K, class Get, class Set>
    Builder& plain(const QString& name, Get get, Set set)
    {
        plain<K>(name, std::move(get));
        info_.members_.back().property.set = [set = std::move(set)](IReflectable& o, const Variant& v) {
            std::invoke(set, self(o), fromVariant<K>(v));
        };
        return *this;
    }

    TypeInfo info_;
};
