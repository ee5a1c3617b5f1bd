/*
 * Parses a keyed-archive property list of a shared file list into its items, and writes it back
 * without some of them. parse walks the objects reachable from $top's root depth first. In that
 * order it takes each array object's elements that carry bookmark data as items, one per object,
 * and keeps the whole parsed value. withoutItems drops the requested items from every array
 * object, then keeps only the objects still reachable from $top, plus index 0. It renumbers them
 * in their old order, remaps every UID and writes binary.
 */
#include "Corvane/Privacy/SharedFileListArchive.h"

#include <map>
#include <utility>

#include "Corvane/Privacy/StartupText.h"
#include "Corvane/Shared/UUID.h"

namespace corvane {

namespace {

using Objects = PlistValue::Array;

// UID 0 and UIDs past the end give nullptr, so index 0 is never handed out as an object.
const PlistValue* archiveObject(const Objects& objects, const PlistValue& reference) {
    const auto* uid = reference.uid();
    if (uid == nullptr || uid->value == 0 || uid->value >= objects.size()) return nullptr;
    return &objects[static_cast<std::size_t>(uid->value)];
}

// A value as stored: an inline value, or the object a UID names.
const PlistValue* resolved(const Objects& objects, const PlistValue& value) {
    return value.uid() ? archiveObject(objects, value) : &value;
}

// The named fields of an object: an NSDictionary's keys and values, else its own keys.
std::vector<std::pair<std::string, const PlistValue*>> fieldsOf(const Objects& objects, const PlistValue& object) {
    std::vector<std::pair<std::string, const PlistValue*>> fields;
    const auto* dictionary = object.dictionary();
    if (dictionary == nullptr) return fields;
    const PlistValue* keys = object.find("NS.keys");
    const PlistValue* values = object.find("NS.objects");
    if (keys && values && keys->array() && values->array()) {
        if (keys->array()->size() != values->array()->size()) return fields;
        for (std::size_t i = 0; i < keys->array()->size(); ++i) {
            const PlistValue* key = resolved(objects, (*keys->array())[i]);
            if (key && key->string()) fields.emplace_back(*key->string(), &(*values->array())[i]);
        }
        return fields;
    }
    for (const auto& [key, value] : *dictionary) {
        if (key != "$class") fields.emplace_back(key, &value);
    }
    return fields;
}

// Keys are lowercased before comparing, so `name` must be lowercase; "UUID" matches "uuid", and
// the first match wins.
const PlistValue* field(const std::vector<std::pair<std::string, const PlistValue*>>& fields, std::string_view name) {
    for (const auto& [key, value] : fields) {
        if (startupText::lowercased(key) == name) return value;
    }
    return nullptr;
}

// Data stored directly, or inside the object under the first of data, NS.data or NS.bytes that
// holds data.
std::optional<std::string> dataOf(const Objects& objects, const PlistValue* value) {
    const PlistValue* target = value ? resolved(objects, *value) : nullptr;
    if (target == nullptr) return std::nullopt;
    if (const auto* data = target->data()) return data->bytes;
    for (const char* key : {"data", "NS.data", "NS.bytes"}) {
        const PlistValue* inner = target->find(key);
        const PlistValue* innerTarget = inner ? resolved(objects, *inner) : nullptr;
        if (innerTarget && innerTarget->data()) return innerTarget->data()->bytes;
    }
    return std::nullopt;
}

// A string, an NS.string member, or NS.uuidbytes of exactly 16 bytes formatted as a UUID; anything
// else gives nullopt.
std::optional<std::string> textOf(const Objects& objects, const PlistValue* value) {
    const PlistValue* target = value ? resolved(objects, *value) : nullptr;
    if (target == nullptr) return std::nullopt;
    if (const auto* text = target->string()) return *text;
    if (const PlistValue* inner = target->find("NS.string")) {
        const PlistValue* innerTarget = resolved(objects, *inner);
        if (innerTarget && innerTarget->string()) return *innerTarget->string();
    }
    if (const PlistValue* bytes = target->find("NS.uuidbytes")) {
        const PlistValue* innerTarget = resolved(objects, *bytes);
        if (innerTarget && innerTarget->data() && innerTarget->data()->bytes.size() == 16) {
            UUID uuid;
            for (std::size_t i = 0; i < 16; ++i) uuid.bytes[i] = static_cast<std::uint8_t>(innerTarget->data()->bytes[i]);
            return uuid.string();
        }
    }
    return std::nullopt;
}

// Every UID inside a value, depth first, without recursion.
template <typename Visit>
void forEachReference(const PlistValue& value, Visit&& visit) {
    // Children are pushed in reverse so they pop in their stored order; UIDs are reported, never
    // followed into other objects.
    std::vector<const PlistValue*> pending{&value};
    while (!pending.empty()) {
        const PlistValue* current = pending.back();
        pending.pop_back();
        if (const auto* uid = current->uid()) {
            visit(uid->value);
        } else if (const auto* array = current->array()) {
            for (auto it = array->rbegin(); it != array->rend(); ++it) pending.push_back(&*it);
        } else if (const auto* dictionary = current->dictionary()) {
            for (auto it = dictionary->rbegin(); it != dictionary->rend(); ++it) pending.push_back(&it->second);
        }
    }
}

bool isArrayObject(const PlistValue& object) {
    const PlistValue* elements = object.find("NS.objects");
    return elements && elements->array() && object.find("NS.keys") == nullptr;
}

// A copy of `value` with every UID renumbered. A UID that names no object left (one pointing
// past the objects) becomes "$null", except in an array object's element list, which drops it:
// elsewhere an array may be one half of a dictionary's keys and values, whose pairs must stay
// aligned. Values nest at most as deep as the reader allows, so the recursion is bounded.
PlistValue remapped(const PlistValue& value, const std::map<std::uint64_t, std::uint64_t>& numbers,
                    bool dropsDanglingElements = false) {
    // A UID missing from the map becomes UID 0.
    if (const auto* uid = value.uid()) {
        const auto found = numbers.find(uid->value);
        return PlistValue(PlistValue::UID{found == numbers.end() ? 0 : found->second});
    }
    if (const auto* array = value.array()) {
        PlistValue::Array copy;
        copy.reserve(array->size());
        for (const auto& element : *array) {
            // UID 0 is never dangling, so it stays as 0.
            const bool dangling = element.uid() && element.uid()->value != 0 && !numbers.contains(element.uid()->value);
            if (dangling && dropsDanglingElements) continue;
            // Nested elements recurse without dropping; only the array object's own NS.objects
            // list drops dangling elements.
            copy.push_back(remapped(element, numbers));
        }
        return PlistValue(std::move(copy));
    }
    if (const auto* dictionary = value.dictionary()) {
        const bool arrayObject = isArrayObject(value);
        PlistValue::Dictionary copy;
        for (const auto& [key, member] : *dictionary)
            copy.emplace(key, remapped(member, numbers, arrayObject && key == "NS.objects"));
        return PlistValue(std::move(copy));
    }
    return value;
}

}  // namespace

// Requires a dictionary with an $objects array of 1 to maximumObjects entries, and a $top
// dictionary whose root names an object.
std::optional<SharedFileListArchive> SharedFileListArchive::parse(std::string_view bytes) {
    auto value = PropertyList::parse(bytes);
    if (!value || !value->dictionary()) return std::nullopt;
    const PlistValue* objectsValue = value->find("$objects");
    const PlistValue* top = value->find("$top");
    if (!objectsValue || !objectsValue->array() || !top || !top->dictionary()) return std::nullopt;
    const Objects& objects = *objectsValue->array();
    if (objects.empty() || objects.size() > maximumObjects) return std::nullopt;
    const PlistValue* rootReference = top->find("root");
    if (!rootReference || !archiveObject(objects, *rootReference)) return std::nullopt;

    SharedFileListArchive archive;
    std::vector<bool> seen(objects.size(), false);
    // archiveObject succeeded, so root is a UID in range.
    std::vector<std::uint64_t> pending{rootReference->uid()->value};
    seen[pending.front()] = true;
    std::vector<std::size_t> order;
    while (!pending.empty()) {
        const std::uint64_t index = pending.back();
        pending.pop_back();
        order.push_back(static_cast<std::size_t>(index));
        std::vector<std::uint64_t> children;
        // Unseen children are marked seen at once and pushed in reverse, so the first one
        // referenced is visited next.
        forEachReference(objects[static_cast<std::size_t>(index)], [&](std::uint64_t child) {
            if (child != 0 && child < objects.size() && !seen[child]) {
                seen[child] = true;
                children.push_back(child);
            }
        });
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }

    // An item object referenced from two lists is taken once, under the first list in walk order.
    std::set<std::size_t> listed;
    for (const std::size_t index : order) {
        const PlistValue& list = objects[index];
        if (!isArrayObject(list)) continue;
        for (const PlistValue& element : *list.find("NS.objects")->array()) {
            const PlistValue* object = archiveObject(objects, element);
            if (object == nullptr) continue;
            const auto fields = fieldsOf(objects, *object);
            auto bookmark = dataOf(objects, field(fields, "bookmark"));
            const auto objectIndex = static_cast<std::size_t>(element.uid()->value);
            // Elements without bookmark data are not items.
            if (!bookmark || !listed.insert(objectIndex).second) continue;
            Item item;
            item.object = objectIndex;
            item.list = index;
            // Without a uuid field the identity is empty.
            item.identity = textOf(objects, field(fields, "uuid")).value_or("");
            item.name = textOf(objects, field(fields, "name"));
            item.bookmark = std::move(*bookmark);
            archive.items_.push_back(std::move(item));
        }
    }
    // Moved only at the end, because `objects` and the list references point into this value.
    archive.archive_ = std::move(*value);
    return archive;
}

// Requested indexes that are not item objects are ignored.
std::string SharedFileListArchive::withoutItems(const std::set<std::size_t>& requested) const {
    const Objects& objects = *archive_.find("$objects")->array();
    std::set<std::size_t> removed;
    for (const Item& item : items_) {
        if (requested.contains(item.object)) removed.insert(item.object);
    }
    // Every array loses its references to the removed items.
    Objects kept = objects;
    // A copy of an array is only rewritten when it lost an element.
    for (PlistValue& object : kept) {
        if (!isArrayObject(object)) continue;
        PlistValue::Dictionary list = *object.dictionary();
        PlistValue::Array elements;
        bool changed = false;
        for (const PlistValue& element : *list.at("NS.objects").array()) {
            if (element.uid() && removed.contains(static_cast<std::size_t>(element.uid()->value))) {
                changed = true;
            } else {
                elements.push_back(element);
            }
        }
        if (!changed) continue;
        list["NS.objects"] = PlistValue(std::move(elements));
        object = PlistValue(std::move(list));
    }
    // What is still reachable from the top, and "$null" at 0, keeps its order.
    std::vector<bool> reachable(kept.size(), false);
    // parse required at least one object, so index 0 exists; it stays reachable so it keeps number
    // 0.
    reachable[0] = true;
    std::vector<std::uint64_t> pending;
    // Reach starts from $top. A removed item that no array references any more drops out, with any
    // object only it referenced, unless something else still references it.
    forEachReference(*archive_.find("$top"), [&](std::uint64_t index) {
        if (index < kept.size() && !reachable[index]) {
            reachable[index] = true;
            pending.push_back(index);
        }
    });
    while (!pending.empty()) {
        const std::uint64_t index = pending.back();
        pending.pop_back();
        forEachReference(kept[static_cast<std::size_t>(index)], [&](std::uint64_t child) {
            if (child < kept.size() && !reachable[child]) {
                reachable[child] = true;
                pending.push_back(child);
            }
        });
    }
    std::map<std::uint64_t, std::uint64_t> numbers;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // New numbers follow old order: reachable 0, 1, 3 and 4 map to 0, 1, 2 and 3.
        if (reachable[i]) numbers.emplace(i, numbers.size());
    }
    Objects renumbered;
    renumbered.reserve(numbers.size());
    for (const auto& [old, number] : numbers) renumbered.push_back(remapped(kept[static_cast<std::size_t>(old)], numbers));

    PlistValue::Dictionary archive = *archive_.dictionary();
    archive["$objects"] = PlistValue(std::move(renumbered));
    // $top is remapped with the same numbers; other top-level entries are copied as they were.
    archive["$top"] = remapped(archive.at("$top"), numbers);
    // The result is always written as a binary property list.
    return PropertyList::toBinary(PlistValue(std::move(archive)));
}

}  // namespace corvane
