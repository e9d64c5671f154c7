/* A real DACP player for the helper's peer test: libdmapsharing's DACPShare over an empty library.
 * It browses for remotes, pairs with each one it finds using the passcode given as argv[1], keeps
 * the pairing GUIDs it receives and allows a DACP login only for one of them (exact text match).
 * Lines starting with "PEER" on standard output tell the test what happened. */
#include <libdmapsharing/dmap.h>
#include <stdio.h>
#include <string.h>

/* A plain GObject with no fields of its own; one instance carries all three interfaces, so it
   stands in at once for the player, the media database and the container database. */
typedef struct {
  GObject parent;
} EmptyLibrary;
typedef struct {
  GObjectClass parent;
} EmptyLibraryClass;

/* Declared ahead because G_DEFINE_TYPE_WITH_CODE below names these initialisers before their
   bodies appear. */
static void db_iface_init(DMAPDbIface *iface);
static void container_db_iface_init(DMAPContainerDbIface *iface);
static void player_iface_init(DACPPlayerIface *iface);

/* Registers the type and attaches each interface to its initialiser; it also defines
   empty_library_get_type, used in main, and needs the empty_library_class_init and
   empty_library_init functions defined further down. */
G_DEFINE_TYPE_WITH_CODE(EmptyLibrary, empty_library, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(DMAP_TYPE_DB, db_iface_init)
                            G_IMPLEMENT_INTERFACE(DMAP_TYPE_CONTAINER_DB, container_db_iface_init)
                                G_IMPLEMENT_INTERFACE(DACP_TYPE_PLAYER, player_iface_init))

static guint db_add(DMAPDb *db, DMAPRecord *record) { return 0; }
static DMAPRecord *db_lookup(const DMAPDb *db, guint id) { return NULL; }
static void db_foreach(const DMAPDb *db, GHFunc func, gpointer data) {}
static gint64 db_count(const DMAPDb *db) { return 0; }
/* The database is always empty: db_add drops the record and returns id 0, lookups return NULL,
   foreach visits nothing and the count stays zero. */
static void db_iface_init(DMAPDbIface *iface) {
  iface->add = db_add;
  iface->lookup_by_id = db_lookup;
  iface->foreach = db_foreach;
  iface->count = db_count;
}

static DMAPContainerRecord *container_lookup(DMAPContainerDb *db, guint id) { return NULL; }
static void container_foreach(DMAPContainerDb *db, GHFunc func, gpointer data) {}
static gint64 container_count(DMAPContainerDb *db) { return 0; }
/* No playlists either, so every container query finds nothing. */
static void container_db_iface_init(DMAPContainerDbIface *iface) {
  iface->lookup_by_id = container_lookup;
  iface->foreach = container_foreach;
  iface->count = container_count;
}

static DAAPRecord *now_playing(DACPPlayer *player) { return NULL; }
static void no_action(DACPPlayer *player) {}
/* Nothing is ever playing, and each transport command is accepted and ignored. */
static void player_iface_init(DACPPlayerIface *iface) {
  iface->now_playing_record = now_playing;
  iface->play_pause = no_action;
  iface->pause = no_action;
  iface->next_item = no_action;
  iface->prev_item = no_action;
  iface->cue_clear = no_action;
}

/* Property ids start at 1 because GObject reserves id 0; PROP_0 only fills that slot. */
enum { PROP_0, PROP_PLAYING_TIME, PROP_SHUFFLE, PROP_REPEAT, PROP_PLAY_STATE, PROP_VOLUME };

/* Answers by the value's type rather than its id: booleans are FALSE, the unsigned long is 42 for
   the volume and 0 otherwise, unsigned ints are 0 and enums are 2; a value of any other type is
   left as it came. */
static void get_property(GObject *object, guint id, GValue *value, GParamSpec *spec) {
  if (G_VALUE_HOLDS_BOOLEAN(value)) g_value_set_boolean(value, FALSE);
  else if (G_VALUE_HOLDS_ULONG(value)) g_value_set_ulong(value, id == PROP_VOLUME ? 42 : 0);
  else if (G_VALUE_HOLDS_UINT(value)) g_value_set_uint(value, 0);
  else if (G_VALUE_HOLDS_ENUM(value)) g_value_set_enum(value, 2);
}
/* Writes are ignored, so what get_property reports never changes. */
static void set_property(GObject *object, guint id, const GValue *value, GParamSpec *spec) {}

/* Binds each property the player interface declares to a local id; the names must match the
   interface's exactly, or GObject rejects the override. */
static void empty_library_class_init(EmptyLibraryClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->get_property = get_property;
  object_class->set_property = set_property;
  g_object_class_override_property(object_class, PROP_PLAYING_TIME, "playing-time");
  g_object_class_override_property(object_class, PROP_SHUFFLE, "shuffle-state");
  g_object_class_override_property(object_class, PROP_REPEAT, "repeat-state");
  g_object_class_override_property(object_class, PROP_PLAY_STATE, "play-state");
  g_object_class_override_property(object_class, PROP_VOLUME, "volume");
}
static void empty_library_init(EmptyLibrary *library) {}

/* passcode points into argv and lives as long as the process; paired_guids holds the copies made
   in on_add_guid and is never freed. */
static gchar *passcode;
static GPtrArray *paired_guids;

/* Pairing starts the moment a remote is found, with the same passcode for each; the flush makes
   each PEER line reach the test at once even when standard output is a file. */
static void on_remote_found(DACPShare *share, gchar *service, gchar *name, gpointer data) {
  printf("PEER remote-found %s name=%s\n", service, name);
  fflush(stdout);
  dacp_share_pair(share, service, passcode);
}
static void on_remote_paired(DACPShare *share, gchar *service, gboolean connected, gpointer data) {
  printf("PEER remote-paired %s connected=%d\n", service, connected);
  fflush(stdout);
}
/* The GUID is kept as a g_strdup copy; a repeated GUID is simply appended again, which the lookup
   below tolerates. */
static void on_add_guid(DACPShare *share, gchar *guid, gpointer data) {
  printf("PEER add-guid %s\n", guid);
  fflush(stdout);
  g_ptr_array_add(paired_guids, g_strdup(guid));
}
/* Compares against every stored GUID without stopping early; any exact match allows the login, and
   with no pairing yet every login is denied. */
static gboolean on_lookup_guid(DACPShare *share, gchar *guid, gpointer data) {
  gboolean known = FALSE;
  for (guint i = 0; i < paired_guids->len; i++) known |= strcmp(paired_guids->pdata[i], guid) == 0;
  printf("PEER lookup-guid %s %s\n", guid, known ? "allow" : "deny");
  fflush(stdout);
  return known;
}

int main(int argc, char **argv) {
  /* Without a passcode it prints usage and exits with status 2 before creating anything. */
  if (argc < 2) {
    fprintf(stderr, "usage: %s PASSCODE\n", argv[0]);
    return 2;
  }
  passcode = argv[1];
  paired_guids = g_ptr_array_new();
  /* The one object is handed to the share three times under its three interface casts. */
  GObject *library = g_object_new(empty_library_get_type(), NULL);
  DACPShare *share = dacp_share_new("peertest", DACP_PLAYER(library), DMAP_DB(library),
                                    DMAP_CONTAINER_DB(library));
  g_signal_connect(share, "remote-found", G_CALLBACK(on_remote_found), NULL);
  g_signal_connect(share, "remote-paired", G_CALLBACK(on_remote_paired), NULL);
  g_signal_connect(share, "add-guid", G_CALLBACK(on_add_guid), NULL);
  g_signal_connect(share, "lookup-guid", G_CALLBACK(on_lookup_guid), NULL);
  /* Lookup starts before "PEER started" is printed, so that line means browsing is already under
     way. */
  dacp_share_start_lookup(share);
  printf("PEER started\n");
  fflush(stdout);
  /* Nothing quits this loop, so the program runs until it is killed and the return below is not
     reached. */
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}
