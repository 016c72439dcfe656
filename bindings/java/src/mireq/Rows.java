package mireq;

import java.util.HashMap;
import java.util.Map;

/** The shapes of the table's rows (Table is written from bindings/exports.json). */
final class Rows {
  private Rows() {}

  static final class Param {
    final String name, cType, direction, kind, length, of;
    final int size;
    final boolean nullable;

    Param(String name, String cType, String direction, String kind, int size, String length,
        String of, boolean nullable) {
      this.name = name;
      this.cType = cType;
      this.direction = direction;
      this.kind = kind;
      this.size = size;
      this.length = length;
      this.of = of;
      this.nullable = nullable;
    }
  }

  static final class Export {
    final String name, windowsName;
    final int[] success;
    final Map<Integer, String> meanings = new HashMap<>();
    final Param[] params;

    Export(String name, String windowsName, int[] success, Object[] meanings, Param... params) {
      this.name = name;
      this.windowsName = windowsName;
      this.success = success;
      for (int i = 0; i < meanings.length; i += 2) {
        this.meanings.put((Integer) meanings[i], (String) meanings[i + 1]);
      }
      this.params = params;
    }
  }

  static final class Field {
    final String name, kind;
    final int size;

    Field(String name, String kind, int size) {
      this.name = name;
      this.kind = kind;
      this.size = size;
    }
  }
}
