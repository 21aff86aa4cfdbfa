/*
 * Builds and updates the tree of search results that the browser shows. parseOnlineResponse looks
 * at which list a reply holds and passes its records to addPreset, addClips or addPack, which find
 * or create the pack nodes and list copies of the items there. New packs are completed by
 * attachLibraryPack from the local library, and searchMode decides which kind of library record is
 * looked up. The public methods call each other while holding the lock, which works because
 * juce::CriticalSection is re-entrant.
 */
#include "ui/browser/ResultsTree.h"

#include "online/API_Adaptor.h"

namespace
{
const juce::Identifier packsId ("packs"), packId ("pack"), presetsId ("presets"), nameId ("name"), idId ("id");

// An item with an absent or empty "pack" is filed under "User".
juce::String packNameOf (const juce::ValueTree& item)
{
    const auto name = item["pack"].toString();
    return name.isEmpty() ? juce::String ("User") : name;
}
} // namespace

ResultsTree::ResultsTree (const juce::String& product, LibraryManager* manager, API_Adaptor* c)
    : productName (product), library (manager), client (c)
{
}

juce::CriticalSection& ResultsTree::getLock()
{
    static juce::CriticalSection lock;
    return lock;
}

// Empties the root node instead of replacing it, so handles from getTree and the listeners on them
// stay attached. The indexes go at the same time, as they would otherwise keep the removed nodes
// alive.
void ResultsTree::clear()
{
    const juce::ScopedLock sl (getLock());
    root.removeAllChildren (nullptr);
    root.removeAllProperties (nullptr);
    indexes.clear();
}

// Takes no lock itself; the callers in this class already hold it.
juce::ValueTree ResultsTree::getPacks()
{
    auto packs = root.getChildWithName (packsId);

    if (! packs.isValid())
    {
        packs = juce::ValueTree (packsId);
        root.appendChild (packs, nullptr);
    }

    return packs;
}

// The comparison is case-sensitive. The result is a handle to the live node, so changing it
// changes the results.
juce::ValueTree ResultsTree::findPack (const juce::String& name) const
{
    const juce::ScopedLock sl (getLock());

    for (auto pack : root.getChildWithName (packsId))
        if (pack.hasProperty (nameId) && pack[nameId].toString() == name)
            return pack;

    return {};
}

// withId matters only when the node is created; an existing "All" is returned as it is. The id -1
// stands for "no service id", as in attachLibraryPack.
juce::ValueTree ResultsTree::getOrCreateAll (bool withId)
{
    auto packs = getPacks();
    auto all = findPack ("All");

    if (! all.isValid())
    {
        all = juce::ValueTree (packId);
        all.setProperty (nameId, "All", nullptr);

        if (withId)
            all.setProperty (idId, -1, nullptr);

        packs.appendChild (all, nullptr);
    }

    return all;
}

juce::ValueTree ResultsTree::getOrCreatePack (const juce::String& name)
{
    auto packs = getPacks();
    auto pack = findPack (name);

    if (! pack.isValid())
    {
        pack = juce::ValueTree (packId);
        pack.setProperty (nameId, name, nullptr);
        packs.appendChild (pack, nullptr);
        // Has to follow the naming above, because the library lookup goes by the node's name.
        attachLibraryPack (pack);
    }

    return pack;
}

// emplace keeps an existing entry, so among items with the same key the first one listed stays the
// match. Names are lower-cased: "Deep Bass" and "deep bass" share one key.
void ResultsTree::ListIndex::add (const juce::ValueTree& child)
{
    if (child.hasProperty (idId))
        byId.emplace (child[idId].toString(), child);

    if (child.hasProperty (nameId))
        byName.emplace (child[nameId].toString().toLowerCase(), child);
}

void ResultsTree::addItemTo (juce::ValueTree pack, const juce::ValueTree& item, bool merge)
{
    auto list = pack.getOrCreateChildWithName (presetsId, nullptr);
    auto& index = indexes[pack[nameId].toString()];
    juce::ValueTree match;

    // An item without "id" is matched by its name only: comparing missing
    // ids would take the first child without one for every such item.
    if (item.hasProperty (idId))
        if (auto found = index.byId.find (item[idId].toString()); found != index.byId.end() && found->second.getParent() == list)
            match = found->second;

    if (! match.isValid() && item.hasProperty (nameId))
        if (auto found = index.byName.find (item[nameId].toString().toLowerCase()); found != index.byName.end() && found->second.getParent() == list)
            match = found->second;

    if (match.isValid())
    {
        if (merge)
        {
            // The contents are replaced inside the existing node, so rows that hold a handle to it
            // remain valid. Adding it to the index again registers an id or name that the earlier
            // record lacked.
            match.copyPropertiesAndChildrenFrom (item, nullptr);
            index.add (match);
        }

        return;
    }

    // A ValueTree node can have one parent only, and addPreset lists the same item in two packs,
    // so each list gets its own copy.
    auto copy = item.createCopy();
    list.appendChild (copy, nullptr);
    index.add (copy);
}

void ResultsTree::addPreset (const juce::String& packName, const juce::ValueTree& item, bool merge)
{
    const juce::ScopedLock sl (getLock());
    // "All" is created before the named pack, so in an empty tree it becomes the first pack.
    auto all = getOrCreateAll (true);
    auto pack = getOrCreatePack (packName);
    addItemTo (pack, item, merge);
    addItemTo (all, item, merge);
}

void ResultsTree::addClips (const juce::ValueTree& clips)
{
    const juce::ScopedLock sl (getLock());
    root.setProperty ("searchtype", "clips", nullptr);
    auto all = getOrCreateAll (false);

    for (auto clip : clips)
    {
        auto pack = getOrCreatePack (packNameOf (clip));

        // "All" and the clip's own pack are checked separately and get separate copies. A clip
        // that is already listed keeps its first record; nothing is merged into it.
        for (auto target : { all, pack })
        {
            auto list = target.getOrCreateChildWithName (presetsId, nullptr);
            bool listed = false;

            for (auto child : list)
                listed = listed || (clip.hasProperty (idId) ? child[idId] == clip[idId] : child[nameId] == clip[nameId]);

            if (! listed)
                list.appendChild (clip.createCopy(), nullptr);
        }
    }
}

void ResultsTree::addPack (const juce::ValueTree& record)
{
    const juce::ScopedLock sl (getLock());
    auto packs = getPacks();
    const auto name = record[nameId].toString();
    auto node = findPack (name);

    if (! node.isValid())
    {
        node = juce::ValueTree (packId);
        packs.appendChild (node, nullptr);
    }

    // copyPropertiesFrom also removes properties the source lacks, but leaves children alone. A
    // pack that already has items therefore keeps its list while its description is replaced.
    node.copyPropertiesFrom (record, nullptr);

    // The product name, not searchMode, decides here which library lookup is used.
    const bool audio = productName.containsIgnoreCase ("sample") || productName.containsIgnoreCase ("audio");
    const auto libraryPack = audio ? library.getAudioPackByName (name) : library.getPack (productName, name);

    // Only a record the library knows from the service replaces the reply's.
    if (libraryPack.isValid() && libraryPack.hasProperty (idId))
        node.copyPropertiesFrom (libraryPack, nullptr);
}

// Replaces the pack's properties with those of the matching library record and leaves its items in
// place. "All" is skipped because it is a collection made here, not a library pack. In modes 0 and
// 1 audio packs are looked up; in the others, packs of this product.
void ResultsTree::attachLibraryPack (juce::ValueTree pack)
{
    const juce::ScopedLock sl (getLock());

    if (! pack.isValid())
        return;

    const int id = pack.hasProperty (idId) ? (int) pack[idId] : -1;
    const auto name = pack.hasProperty (nameId) ? pack[nameId].toString() : juce::String ("User");
    const int mode = searchMode.load();

    if (name == "All")
        return;

    if (mode != 0 && mode != 1)
    {
        juce::ValueTree found;

        if (id != -1)
        {
            auto byId = library.getPackById (productName, id);

            // A record found by id is taken only if its name agrees too. For a pack with id 12
            // named "Bass", a record 12 named "Keys" is rejected and the lookup by name follows.
            if (byId.getNumProperties() > 0 && byId[nameId].toString() == name && (int) byId[idId] == id)
                found = byId;
        }

        if (! found.isValid())
        {
            auto byName = library.getPack (productName, name);

            if (byName.getNumProperties() > 0 && byName.hasProperty (idId))
                found = byName;
        }

        if (found.isValid())
            pack.copyPropertiesFrom (found, nullptr);

        return;
    }

    auto found = id != -1 ? library.getAudioPack (id) : library.getAudioPackByName (name);

    if (found.getNumProperties() > 0)
        pack.copyPropertiesFrom (found, nullptr);

    // Asks the service when the maker is still unknown. id and name were read before the library
    // record was copied in, so a pack that had no id until then is requested by name.
    if (! pack.hasProperty ("producer") && client != nullptr)
    {
        if (id != -1)
            client->getClipPackInfoById (id);
        else if (name.isNotEmpty())
            client->getClipPackInfoByName (name);
    }
}

// Updates a pack that is already listed; a record whose name matches no pack is dropped. The name
// is required because copyPropertiesFrom removes what the record lacks, and a pack that lost its
// name could not be found again. Clip pack records carry it as "pack_name", hence the copy into
// "name".
void ResultsTree::mergePackRecord (const juce::ValueTree& reply, bool clipPack)
{
    const juce::ScopedLock sl (getLock());
    auto record = reply.createCopy();

    if (clipPack)
    {
        if (! record.hasProperty ("pack_name"))
            return;

        record.setProperty (nameId, record["pack_name"], nullptr);
    }
    else if (! record.hasProperty (nameId))
    {
        return;
    }

    getPacks();
    auto pack = findPack (record[nameId].toString());

    if (pack.isValid())
        pack.copyPropertiesFrom (record, nullptr);
}

// One list is read per reply: "presets" if there is one, else "clips", else "packs". Children of a
// type other than "object" are skipped. An invalid or childless reply returns with present false,
// which tells "no pagination" apart from a page number of 0.
ResultsTree::Pagination ResultsTree::parseOnlineResponse (const juce::ValueTree& reply)
{
    const juce::ScopedLock sl (getLock());
    Pagination result;

    if (! reply.isValid() || reply.getNumChildren() == 0)
        return result;

    if (auto presets = reply.getChildWithName (presetsId); presets.isValid())
    {
        for (auto child : presets)
            if (child.hasType ("object"))
                addPreset (packNameOf (child), child, true);
    }
    else if (auto clips = reply.getChildWithName ("clips"); clips.isValid())
    {
        // The clips are copied into a temporary tree because appending the originals would give
        // them a second parent.
        juce::ValueTree objects ("clips");

        for (auto child : clips)
            if (child.hasType ("object"))
                objects.appendChild (child.createCopy(), nullptr);

        addClips (objects);
    }
    else if (auto packs = reply.getChildWithName (packsId); packs.isValid())
    {
        for (auto child : packs)
        {
            if (! child.hasType ("object"))
                continue;

            auto record = child.createCopy();

            if (record.hasProperty ("pack_name") && ! record.hasProperty (nameId))
                record.setProperty (nameId, record["pack_name"], nullptr);

            addPack (record);
        }
    }

    if (auto pagination = reply.getChildWithName ("pagination"); pagination.isValid())
    {
        result.present = true;
        result.page = pagination.hasProperty ("page") ? (int) pagination["page"] : 0;
        result.pages = pagination.hasProperty ("pages") ? (int) pagination["pages"] : 0;
    }

    return result;
}

// Walks the children recursively, so the copy under "All" and the one in the item's own pack are
// both marked. The node passed in is not tested itself.
void ResultsTree::markPurchased (juce::ValueTree tree, int id, API_Adaptor* client)
{
    const juce::ScopedLock sl (getLock());

    for (auto child : tree)
    {
        if (child.hasProperty (idId) && (int) child[idId] == id)
        {
            child.setProperty ("owned", true, nullptr);

            if (client != nullptr)
            {
                // A "title" marks the record as a clip, which has its own request.
                if (child.hasProperty ("title"))
                    client->getAudioInfo (id, false, false);
                else
                    client->getPresetById (id, false);
            }
        }

        markPurchased (child, id, client);
    }
}
