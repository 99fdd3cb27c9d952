// Written from core/config/fields.h and app/events/event_table.h: run test_page_facts with
// QUORIN_WRITE_PAGE_FACTS=1 after changing them. Do not edit.
var FACTS = {
  "events": {
    "config": "settings",
    "cover": "pages",
    "frame": "main",
    "frame-saver": "pages",
    "geom": "one-window",
    "lan-control": "main",
    "pages": "pages",
    "phone": "pages",
    "screen": "game-page",
    "snap-hotkey": "main",
    "snapshot": "main",
    "status-msg": "pages",
    "translation": "own-area",
    "velkor-chiaki": "pages",
    "velkor-logged-out": "pages",
    "velkor-login": "pages",
    "velkor-login-failed": "pages",
    "velkor-update": "pages"
  },
  "settings": {
    "Area": {
      "font_scale": {
        "control": {
          "max": 2,
          "min": 0.5,
          "step": 0.05
        },
        "default": 1,
        "max": 3,
        "min": 0.3
      },
      "h": {
        "default": 0.1,
        "max": 1,
        "min": 0.005
      },
      "out_h": {
        "default": 0.15,
        "max": 1,
        "min": 0.005
      },
      "out_w": {
        "default": 0.8,
        "max": 1,
        "min": 0.005
      },
      "out_x": {
        "default": 0.1,
        "max": 1,
        "min": 0
      },
      "out_y": {
        "default": 0.6,
        "max": 1,
        "min": 0
      },
      "w": {
        "default": 0.3,
        "max": 1,
        "min": 0.005
      },
      "x": {
        "default": 0.1,
        "max": 1,
        "min": 0
      },
      "y": {
        "default": 0.1,
        "max": 1,
        "min": 0
      }
    },
    "AreaFx": {
      "fade_ms": {
        "default": null,
        "max": 2000,
        "min": 0
      }
    },
    "Config": {
      "azure_key": {
        "default": "",
        "secret": true
      },
      "builtins": {
        "kept": true
      },
      "capture_fps": {
        "control": {
          "max": 30,
          "min": 1,
          "step": 1
        },
        "default": 60,
        "max": 30,
        "min": 1
      },
      "card_sound_volume": {
        "control": {
          "max": 100,
          "min": 0,
          "step": 5
        },
        "default": 100,
        "max": 100,
        "min": 0
      },
      "claude_key": {
        "default": "",
        "secret": true
      },
      "clear_after_ms": {
        "control": {
          "max": 3000,
          "min": 200,
          "step": 100
        },
        "default": 300,
        "max": 3000,
        "min": 50
      },
      "debug_frame_interval_ms": {
        "control": {
          "max": 5000,
          "min": 100,
          "step": 100
        },
        "default": 1000,
        "max": 5000,
        "min": 100
      },
      "deepl_key": {
        "default": "",
        "secret": true
      },
      "engine": {
        "default": "local",
        "kept": true
      },
      "fps_corner": {
        "choices": [
          "top-left",
          "top-right",
          "bottom-left",
          "bottom-right"
        ],
        "default": "top-right",
        "otherwise": "top-right"
      },
      "games_version": {
        "default": 0,
        "kept": true
      },
      "google_key": {
        "default": "",
        "secret": true
      },
      "install_id": {
        "default": "",
        "secret": true
      },
      "interval_ms": {
        "control": {
          "max": 1000,
          "min": 100,
          "step": 50
        },
        "default": 16,
        "max": 1000,
        "min": 16
      },
      "layout_version": {
        "default": 0,
        "kept": true
      },
      "layout_versions": {
        "kept": true
      },
      "libre_key": {
        "default": "",
        "kept": true,
        "secret": true
      },
      "libre_url": {
        "default": "http://127.0.0.1:5000",
        "kept": true
      },
      "obs_password": {
        "default": "",
        "secret": true
      },
      "obs_port": {
        "control": {
          "max": 65535,
          "min": 1,
          "step": 1
        },
        "default": 4455,
        "max": 65535,
        "min": 1
      },
      "openai_key": {
        "default": "",
        "secret": true
      },
      "preview_fps": {
        "control": {
          "max": 60,
          "min": 5,
          "step": 5
        },
        "default": 60,
        "max": 60,
        "min": 1
      },
      "ps5_resolution": {
        "choices": [
          720,
          1080
        ],
        "default": 0,
        "otherwise": 0
      },
      "server_games": {
        "kept": true
      },
      "snap_azure_key": {
        "default": "",
        "secret": true
      },
      "snap_gemini_key": {
        "default": "",
        "secret": true
      },
      "snap_style": {
        "choices": [
          "blur",
          "solid"
        ],
        "default": "blur",
        "otherwise": "blur"
      },
      "stable_ms": {
        "control": {
          "max": 1500,
          "min": 0,
          "step": 50
        },
        "default": 80,
        "max": 1500,
        "min": 0
      },
      "stream_bitrate_kbps": {
        "choices": [
          0,
          5000,
          8000,
          10000,
          15000,
          20000
        ],
        "default": 0,
        "otherwise": 0
      },
      "stream_codec": {
        "choices": [
          "h264",
          "h265"
        ],
        "default": "h264",
        "otherwise": "h264"
      },
      "stream_decoder": {
        "choices": [
          "software",
          "hardware"
        ],
        "default": "",
        "otherwise": "software"
      },
      "stream_fps": {
        "choices": [
          30,
          60
        ],
        "default": 0,
        "otherwise": 60
      },
      "stream_read_fps": {
        "choices": [
          0,
          12,
          20,
          30
        ],
        "default": 0,
        "otherwise": 0
      },
      "target_lang": {
        "default": "ar",
        "kept": true
      },
      "ui_lang": {
        "default": "en",
        "kept": true
      },
      "xbox_resolution": {
        "choices": [
          1,
          720,
          1080
        ],
        "default": 0,
        "otherwise": 0
      }
    },
    "Style": {
      "bg_opacity": {
        "control": {
          "max": 1,
          "min": 0,
          "step": 0.05
        },
        "default": 0.65,
        "max": 1,
        "min": 0
      },
      "font_size": {
        "control": {
          "max": 96,
          "min": 10,
          "step": 1
        },
        "default": 26,
        "max": 96,
        "min": 10
      },
      "line_height": {
        "control": {
          "max": 2.2,
          "min": 1,
          "step": 0.05
        },
        "default": 1.5,
        "max": 2.2,
        "min": 1
      },
      "outline_width": {
        "control": {
          "max": 6,
          "min": 0,
          "step": 0.5
        },
        "default": 0,
        "max": 6,
        "min": 0
      },
      "padding": {
        "control": {
          "max": 30,
          "min": 0,
          "step": 1
        },
        "default": 10,
        "max": 30,
        "min": 0
      },
      "radius": {
        "control": {
          "max": 30,
          "min": 0,
          "step": 1
        },
        "default": 10,
        "max": 30,
        "min": 0
      }
    }
  }
};
