#pragma once
// What the service keeps: devices, their playlists in the order the user gave them, and the
// short-lived pair codes. One implementation over the SQL driver serves both databases, so both
// behave the same by construction; the contract tests run against each.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db.h"

namespace ovz::vendor {

struct Playlist {
  std::int64_t id = 0;
  std::string name;
  std::string url;
  std::string type;  // "m3u" or "xc"
  bool is_protected = false;
  std::int64_t added_ms = 0;
};

struct Device {
  std::string device_id;
  std::string mac;
  std::string device_key;
  std::string name;
  std::string model;
  std::string app_version;
  bool demo = true;  // the vendor's sample list is offered first
  std::int64_t created_ms = 0;
  std::int64_t last_seen_ms = 0;
  std::vector<Playlist> playlists;
};

enum class InsertResult { inserted, id_exists, mac_taken };

class Store {
 public:
  explicit Store(std::unique_ptr<Driver> driver);

  // Brings the schema to the newest version; answers the version it found before.
  int migrate();
  int schema_version();
  static int latest_version();

  std::optional<Device> device(const std::string& device_id);
  std::optional<Device> device_by_mac(const std::string& mac);
  InsertResult insert_device(const Device& d);
  // Records a status poll or a registration: the last time seen and what the device reported.
  void touch(const std::string& device_id, const std::optional<std::string>& model, const std::optional<std::string>& app_version, std::int64_t now_ms);
  bool update_device(const std::string& device_id, std::optional<bool> demo, const std::optional<std::string>& name);

  // Appends at the end of the device's list; the id is assigned here.
  std::optional<Playlist> add_playlist(const std::string& device_id, Playlist p);
  // Deletes one playlist; with a device id, only when it belongs to that device.
  bool delete_playlist(std::int64_t id, const std::optional<std::string>& device_id = std::nullopt);
  std::optional<std::string> playlist_owner(std::int64_t id);

  // False when the code is already taken (the caller draws another).
  bool add_pair_code(const std::string& code, const std::string& device_id, std::int64_t expires_ms);
  // The device a live code belongs to, without using it up.
  std::optional<std::string> peek_pair_code(const std::string& code, std::int64_t now_ms);
  // The device a live code belongs to; the code is gone afterwards (single use).
  std::optional<std::string> take_pair_code(const std::string& code, std::int64_t now_ms);
  void prune_pair_codes(std::int64_t now_ms);

  // Everything, in the shape of the admin state document.
  nlohmann::json dump();
  void reset();
  // A read that proves the database answers (the health check).
  void check();

  std::string describe() const { return driver_->describe(); }
  Dialect dialect() const { return driver_->dialect(); }

 private:
  std::vector<Playlist> playlists(Tx& tx, const std::string& device_id);
  std::optional<Device> device_where(Tx& tx, const char* where, const std::string& value);

  std::unique_ptr<Driver> driver_;
};

}  // namespace ovz::vendor
