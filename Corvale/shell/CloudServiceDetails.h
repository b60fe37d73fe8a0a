#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace Corvale {

// What the cloud service card states: the provider, the model line under
// it, and the rows of its interface grid. `backendMode` says whether the
// cloud review runs through the Corvale backend; `endpointDescription` is
// the backend's reviews address when a backend client exists.
class CloudServiceDetails {
public:
    struct Row {
        QString label;
        QString value;

        bool operator==(const Row& other) const = default;
    };

    CloudServiceDetails() = delete;

    static QString providerName();
    static QString subtitle(bool backendMode);
    static QString detailsButtonTitle();
    // The details button's accessible value.
    static QString expansionValue(bool expanded);
    static QString chevronSymbol(bool expanded);
    // The "App 请求地址" row takes the backend address whenever there is one
    // and the provider's endpoint only when there is none; the other rows
    // follow `backendMode`.
    static std::vector<Row> rows(bool backendMode, const std::optional<QString>& endpointDescription);

    static QString documentationTitle();
    static QString documentationSource();
};

} // namespace Corvale
