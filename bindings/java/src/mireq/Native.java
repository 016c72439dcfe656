package mireq;

import com.sun.jna.Function;
import com.sun.jna.Memory;
import com.sun.jna.NativeLibrary;
import com.sun.jna.Platform;
import com.sun.jna.Pointer;
import java.nio.charset.Charset;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.Iterator;
import java.util.List;
import java.util.Map;

/** Finding the library and calling its exports as the table describes them. */
final class Native {
  private Native() {}

  static final Charset GBK = Charset.forName("GBK");
  private static final int SLOT = 50;
  private static final Map<String, Rows.Export> EXPORTS = new HashMap<>();
  private static final Map<Integer, String[]> CODES = new HashMap<>();
  private static NativeLibrary library;

  static {
    for (Rows.Export export : Table.EXPORTS) EXPORTS.put(export.name, export);
    for (Object[] row : Table.CODES) {
      CODES.put((Integer) row[1], new String[] {(String) row[0], (String) row[2]});
    }
  }

  /**
   * The library: $MIREQ_LIBRARY (or the system property mireq.library) when set, else
   * "Mireq_GetCardInfo" as JNA finds it: jna.library.path, a copy in the jar's resources
   * ({os}-{arch}/, e.g. linux-x86-64/libMireq_GetCardInfo.so), the system's search.
   */
  static synchronized NativeLibrary library() {
    if (library == null) {
      String given = System.getProperty("mireq.library", System.getenv("MIREQ_LIBRARY"));
      library = NativeLibrary.getInstance(
          given != null && !given.isEmpty() ? given : "Mireq_GetCardInfo");
    }
    return library;
  }

  static Function function(Rows.Export export) {
    // stdcall on 32-bit Windows; JNA ignores the flag where there is one convention.
    return Platform.isWindows()
        ? library().getFunction(export.windowsName, Function.ALT_CONVENTION)
        : library().getFunction(export.name);
  }

  static List<String> exports() {
    List<String> names = new ArrayList<>();
    for (Rows.Export export : Table.EXPORTS) names.add(export.name);
    return names;
  }

  static MireqException failure(String export, int code, String detail) {
    String[] row = CODES.get(code);
    String own = EXPORTS.get(export).meanings.get(code);
    String meaning = own != null ? own
        : row != null ? row[1] : "a value of the ID-reader library's own";
    return new MireqException(export, code, row == null ? null : row[0], meaning, detail);
  }

  static String lastErrorText() {
    Memory buffer = new Memory(1024);
    buffer.clear();
    int result = function(EXPORTS.get("Mireq_GetLastErrorText")).invokeInt(
        new Object[] {buffer, 1024});
    return result == 0 ? decode(buffer.getByteArray(0, 1024), -1) : "";
  }

  static String decode(byte[] raw, int count) {
    int end = count < 0 ? raw.length : Math.max(0, Math.min(count, raw.length));
    for (int i = 0; i < end; ++i) {
      if (raw[i] == 0) {
        end = i;
        break;
      }
    }
    return new String(raw, 0, end, GBK);
  }

  private static Memory zeroed(int size) {
    Memory memory = new Memory(Math.max(size, 1));
    memory.clear();
    return memory;
  }

  private static Memory textIn(Rows.Param p, Object value) {
    if (value == null) {
      if (p.nullable) return null;
      throw new NullPointerException(p.name + " must be a text, not null");
    }
    byte[] data = ((String) value).getBytes(GBK);
    for (byte b : data) {
      if (b == 0) throw new IllegalArgumentException(p.name + " holds a zero character");
    }
    if (p.size > 0 && data.length >= p.size) {
      throw new IllegalArgumentException(p.name + " is longer than its " + (p.size - 1) + " bytes");
    }
    Memory memory = zeroed(p.size > 0 ? p.size : data.length + 1);
    memory.write(0, data, 0, data.length);
    return memory;
  }

  private static Memory bytesIn(Rows.Param p, byte[] data) {
    if (p.size > 0 && data.length != p.size) {
      throw new IllegalArgumentException(
          p.name + " must be " + p.size + " bytes, not " + data.length);
    }
    Memory memory = zeroed(data.length);
    memory.write(0, data, 0, data.length);
    return memory;
  }

  private static int recordSize() {
    int size = 0;
    for (Rows.Field field : Table.RECORD) size += field.size;
    return size;
  }

  private static Memory recordIn(String photoPath) {
    Memory memory = zeroed(recordSize());
    int at = 0;
    for (Rows.Field field : Table.RECORD) {
      if (field.name.equals("photoPath")) {
        byte[] data = photoPath.getBytes(GBK);
        if (data.length >= field.size) {
          throw new IllegalArgumentException(
              "photoPath is longer than its " + (field.size - 1) + " bytes");
        }
        memory.write(at, data, 0, data.length);
      }
      at += field.size;
    }
    return memory;
  }

  private static IdCardRecord recordOut(Memory memory) {
    IdCardRecord record = new IdCardRecord();
    int at = 0;
    try {
      for (Rows.Field field : Table.RECORD) {
        byte[] raw = memory.getByteArray(at, field.size);
        IdCardRecord.class.getField(field.name).set(
            record, field.kind.equals("bytes") ? raw : decode(raw, -1));
        at += field.size;
      }
    } catch (ReflectiveOperationException e) {
      throw new IllegalStateException("IdCardRecord does not match the header's record", e);
    }
    return record;
  }

  /**
   * Calls export name with the caller's inputs in the header's order and returns its outputs
   * (none: the Result code as an Integer; else an array in the header's order).
   */
  static Object[] call(String name, Object... inputs) {
    Rows.Export export = EXPORTS.get(name);
    Rows.Param[] params = export.params;
    Iterator<Object> given = Arrays.asList(inputs).iterator();
    Object[] args = new Object[params.length];
    Map<String, Memory> held = new HashMap<>();
    Map<String, Integer> lengths = new HashMap<>();
    for (int i = 0; i < params.length; ++i) {
      Rows.Param p = params[i];
      switch (p.kind) {
        case "length":
        case "size":
        case "unused":
          continue;
        case "record":
          held.put(p.name, recordIn((String) given.next()));
          args[i] = held.get(p.name);
          continue;
        default:
          break;
      }
      if (p.direction.equals("in")) {
        Object value = given.next();
        switch (p.kind) {
          case "text":
            args[i] = textIn(p, value);
            break;
          case "bytes":
            args[i] = bytesIn(p, (byte[]) value);
            lengths.put(p.name, ((byte[]) value).length);
            break;
          case "char":
            args[i] = (byte) ((Character) value).charValue();
            break;
          case "byte":
            args[i] = (byte) ((Integer) value).intValue();
            break;
          default:
            args[i] = value;
        }
      } else if (p.kind.equals("text") || p.kind.equals("bytes") || p.kind.equals("slots")) {
        held.put(p.name, zeroed(p.size));
        args[i] = held.get(p.name);
      } else {
        Memory value = zeroed(4);
        if (p.direction.equals("inout")) value.setInt(0, (Integer) given.next());
        held.put(p.name, value);
        args[i] = value;
      }
    }
    for (int i = 0; i < params.length; ++i) {
      Rows.Param p = params[i];
      if (p.kind.equals("length") && p.direction.equals("in")) {
        args[i] = lengths.get(p.of);
      } else if (p.kind.equals("length")) {
        held.put(p.name, zeroed(4));
        args[i] = held.get(p.name);
      } else if (p.kind.equals("size")) {
        args[i] = (int) held.get(p.of).size();
      }
    }

    int result = function(export).invokeInt(args);
    boolean ok = false;
    for (int code : export.success) ok |= code == result;
    if (!ok) {
      // The last error text is the calling thread's own: another thread's call does not change it.
      throw failure(name, result, name.equals("Mireq_GetLastErrorText") ? "" : lastErrorText());
    }

    List<Object> outputs = new ArrayList<>();
    for (Rows.Param p : params) {
      if (p.direction.equals("in") || p.kind.equals("length") || p.kind.equals("size")) continue;
      Memory memory = held.get(p.name);
      switch (p.kind) {
        case "record":
          outputs.add(recordOut(memory));
          break;
        case "slots": {
          String[] slots = new String[p.size / SLOT];
          for (int s = 0; s < slots.length; ++s) {
            slots[s] = decode(memory.getByteArray((long) s * SLOT, SLOT), -1);
          }
          outputs.add(slots);
          break;
        }
        case "text":
        case "bytes": {
          int count = p.kind.equals("text") ? -1 : p.size;
          if (p.length != null) count = lengthValue(export, p.length, held);
          byte[] raw = memory.getByteArray(0, p.size);
          outputs.add(p.kind.equals("text") ? decode(raw, count)
              : Arrays.copyOf(raw, Math.max(0, Math.min(count, raw.length))));
          break;
        }
        case "byte":
          outputs.add(memory.getByte(0) & 0xFF);
          break;
        default:
          outputs.add(memory.getInt(0));
      }
    }
    return outputs.isEmpty() ? new Object[] {result} : outputs.toArray();
  }

  // A length output is an int or an unsigned char, as the header declares it.
  private static int lengthValue(Rows.Export export, String name, Map<String, Memory> held) {
    for (Rows.Param p : export.params) {
      if (p.name.equals(name)) {
        Pointer at = held.get(name);
        return p.cType.startsWith("unsigned") ? at.getByte(0) & 0xFF : at.getInt(0);
      }
    }
    throw new IllegalStateException(name);
  }
}
