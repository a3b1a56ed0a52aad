// The watched executables read from the list file.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace closer {

// One watched executable.
class clsTask {
 public:
  clsTask(std::string descrizione, std::string nomeEseguibile)
      : Descrizione(std::move(descrizione)), NomeEseguibile(std::move(nomeEseguibile)) {}
  std::string Descrizione;
  std::string NomeEseguibile;
};

// The watched executables in file order. Positions are 1-based, as in the
// collection the list was first written against; entries carry no key.
class clsTasks {
 public:
  using const_iterator = std::vector<clsTask>::const_iterator;

  clsTask& Add(std::string descrizione, std::string nomeEseguibile) {
    return items_.emplace_back(std::move(descrizione), std::move(nomeEseguibile));
  }
  // Throws std::out_of_range outside 1..Count().
  const clsTask& Item(std::size_t index) const { return items_.at(index - 1); }
  std::size_t Count() const { return items_.size(); }
  void Remove(std::size_t index) {
    items_.at(index - 1);  // same range check as Item
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index - 1));
  }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

 private:
  std::vector<clsTask> items_;
};

}  // namespace closer
