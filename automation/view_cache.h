#pragma once
// The view caches of a configuration object's two collections: at most one view per index,
// each holding the cache's reference. Every function runs with the parent's lock held.

#include "automation/vsport_config.h"

#include <utility>
#include <vector>

namespace portman {

template <typename View> using ViewCache = std::vector<std::pair<LONG, View*>>;

// The view of `index` with a new reference: the cached one, or a new view attached to the
// parent and cached.
template <typename View, typename Interface>
HRESULT CachedView(VSPortConfig& parent, ViewCache<View>& cache, LONG index, Interface** item) {
    for (auto& [cachedIndex, view] : cache) {
        if (cachedIndex == index) {
            view->AddRef();
            *item = view;
            return S_OK;
        }
    }
    View* view = View::New();
    view->Attach(&parent, index);
    cache.emplace_back(index, view); // the cache keeps the new view's first reference
    view->AddRef();
    *item = view;
    return S_OK;
}

// Detaches one cached view: it lets go of its parent and the cache lets go of it. The caller
// holds a reference on the parent, so the parent outlives this.
template <typename View> void DetachView(View* view) {
    VSPortConfig* parent = nullptr;
    {
        vsp::CriticalSectionLock viewLock(view->ObjectLock());
        parent = view->Detach();
    }
    if (parent != nullptr)
        parent->Release();
    view->Release();
}

// Removal of the entry at `index`: its view is detached, the views of later entries move one
// index down (their locks held while they do, after the parent's).
template <typename View> void RemoveCachedIndex(ViewCache<View>& cache, LONG index) {
    View* removed = nullptr;
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->first == index) {
            removed = it->second;
            cache.erase(it);
            break;
        }
    }
    for (auto& [cachedIndex, view] : cache) {
        if (cachedIndex > index) {
            vsp::CriticalSectionLock viewLock(view->ObjectLock());
            --cachedIndex;
            view->SetIndex(cachedIndex);
        }
    }
    if (removed != nullptr)
        DetachView(removed);
}

// The members both collections share, each under the parent's lock: the view of an index,
// the length, the removal of an entry with its view.
template <typename View, typename Interface, typename Entry>
HRESULT ItemOf(VSPortConfig& parent, std::vector<Entry>& list, ViewCache<View>& cache, LONG index,
               Interface** item) {
    if (item == nullptr)
        return E_INVALIDARG;
    vsp::CriticalSectionLock lock(parent.ObjectLock());
    if (index < 0 || static_cast<size_t>(index) >= list.size())
        return E_INVALIDARG;
    return CachedView(parent, cache, index, item);
}

template <typename Entry>
HRESULT CountOf(VSPortConfig& parent, const std::vector<Entry>& list, LONG* count) {
    if (count == nullptr)
        return E_INVALIDARG;
    vsp::CriticalSectionLock lock(parent.ObjectLock());
    *count = static_cast<LONG>(list.size());
    return S_OK;
}

template <typename View, typename Entry>
HRESULT RemoveItem(VSPortConfig& parent, std::vector<Entry>& list, ViewCache<View>& cache,
                   LONG index) {
    vsp::CriticalSectionLock lock(parent.ObjectLock());
    if (index < 0 || static_cast<size_t>(index) >= list.size())
        return E_INVALIDARG;
    RemoveCachedIndex(cache, index);
    list.erase(list.begin() + index);
    return S_OK;
}

template <typename View> void DetachAllViews(ViewCache<View>& cache) {
    ViewCache<View> views;
    views.swap(cache);
    for (auto& [index, view] : views)
        DetachView(view);
}

} // namespace portman
