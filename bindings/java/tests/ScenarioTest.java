// The jar against the reader simulator on a pty, reached as COM1.
// Environment: MIREQ_SIM, MIREQ_HEADER, MIREQ_LIBRARY; runs in the current folder (the read's
// work files go there).
import com.sun.jna.Function;
import com.sun.jna.NativeLibrary;
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Base64;
import java.util.List;
import java.util.TreeSet;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import mireq.IdCardRecord;
import mireq.Mireq;
import mireq.MireqException;

public final class ScenarioTest {
  private static final int COM = 1;
  private static int passed;
  private static int failed;

  interface Check {
    void run() throws Exception;
  }

  static void check(String name, Check body) {
    try {
      body.run();
      ++passed;
      System.out.println("ok   " + name);
    } catch (Throwable e) {
      ++failed;
      System.out.println("FAIL " + name + ": " + e);
      e.printStackTrace(System.out);
    }
  }

  static void expect(boolean condition, String what) {
    if (!condition) throw new AssertionError(what);
  }

  static void expectEqual(Object want, Object got) {
    if (!want.equals(got)) throw new AssertionError("want " + want + ", got " + got);
  }

  static <T extends Throwable> T expectThrows(Class<T> kind, Check body) throws Exception {
    try {
      body.run();
    } catch (Throwable e) {
      if (kind.isInstance(e)) return kind.cast(e);
      throw new AssertionError("want " + kind.getSimpleName() + ", got " + e, e);
    }
    throw new AssertionError("want " + kind.getSimpleName() + ", nothing was thrown");
  }

  // The module reads the process environment, which Java cannot change: through libc.
  static void setenv(String name, String value) {
    Function setenv = NativeLibrary.getInstance("c").getFunction("setenv");
    expectEqual(0, setenv.invokeInt(new Object[] {name, value, 1}));
  }

  static List<String> headerExports() throws Exception {
    String header = new String(Files.readAllBytes(Paths.get(System.getenv("MIREQ_HEADER"))),
        StandardCharsets.UTF_8);
    List<String> names = new ArrayList<>();
    Matcher m = Pattern.compile("MIREQ_API int MIREQ_CALL (\\w+)\\(").matcher(header);
    while (m.find()) names.add(m.group(1));
    return names;
  }

  public static void main(String[] args) throws Exception {
    check("lists exactly the header's exports", () -> {
      TreeSet<String> methods = new TreeSet<>();
      for (Method method : Mireq.class.getDeclaredMethods()) {
        if (Modifier.isPublic(method.getModifiers()) && Modifier.isStatic(method.getModifiers())) {
          methods.add(method.getName());
        }
      }
      expectEqual(new TreeSet<>(headerExports()), methods);
    });
    check("every export resolves in the library", () -> {
      NativeLibrary library = NativeLibrary.getInstance(System.getenv("MIREQ_LIBRARY"));
      for (String name : headerExports()) library.getFunction(name);
    });
    check("refuses inputs that would overrun the module's buffers", () -> {
      expectThrows(IllegalArgumentException.class,
          () -> Mireq.M1Card_Authentication(0x60, 1, new byte[5]));
      expectThrows(IllegalArgumentException.class,
          () -> Mireq.M1Card_WriteBlock(4, new byte[17]));
      expectThrows(IllegalArgumentException.class,
          () -> Mireq.IDCardReadInfo("x".repeat(256), 0, 1, 1));
      expectThrows(NullPointerException.class, () -> Mireq.ICCardReadInfo(0, 1, null));
    });

    Process sim = new ProcessBuilder(System.getenv("MIREQ_SIM"), "--id-card", "resident_id",
        "--quiet", "--parent-pid", Long.toString(ProcessHandle.current().pid()))
        .redirectError(ProcessBuilder.Redirect.INHERIT).start();
    try {
      String pty = new BufferedReader(new InputStreamReader(sim.getInputStream())).readLine();
      setenv("MIREQ_COM" + COM, pty);
      scenario();
    } finally {
      sim.destroy();
      sim.waitFor();
    }
    System.out.println(passed + " passed, " + failed + " failed");
    System.exit(failed == 0 ? 0 : 1);
  }

  static void scenario() {
    check("a counter program reads its cards", () -> {
      expectEqual("V1.0.1 Build 171227", Mireq.GetDllVersion());
      expectEqual(0, Mireq.Dev_Connect(COM, '0', 9600));
      byte[] firmware = Mireq.Dev_GetFirmVer();
      expect(new String(firmware, StandardCharsets.US_ASCII).startsWith("MIREQ-SIM FW"),
          "firmware version");

      byte[] atr = Mireq.ICCardPowerOn(0, 2);
      expectEqual(0x3B, atr[0] & 0xFF);
      String info = Mireq.ICCardReadInfo(0, 5, "ABU");
      expect(info.matches("A0\\d\\d\\d{12,19}B\\d{3}.+U0049000"), "card information " + info.length());
      expectEqual(0, Mireq.ICCardPowerOff());

      IdCardRecord record = Mireq.IDCardReadInfo("photos/head.jpg", 0, 2, 3);
      expectEqual("N", record.ID_CardTag);
      expect(record.gender.equals("男") || record.gender.equals("女"), "gender decoded from GBK");
      expect(record.cardID.matches("\\d{17}[\\dX]"), "ID number");
      byte[] written = Files.readAllBytes(Path.of("photos", "head.jpg"));
      expect((written[0] & 0xFF) == 0xFF && (written[1] & 0xFF) == 0xD8, "a JPEG file");
      expect(java.util.Arrays.equals(Base64.getDecoder().decode(record.headPhotoBase64), written),
          "the Base64 text is the file");
      expect(!record.toString().contains(record.IDname), "no name in toString");
      expect(!record.toString().contains(record.cardID), "no ID number in toString");
      expectEqual(36, Mireq.IDCardReadSam().length());
    });

    check("a code with a meaning of its own for the export", () -> {
      expectEqual(0, Mireq.Dev_Connect(COM, '0', 9600));
      MireqException e = expectThrows(MireqException.class, () -> Mireq.GetEF05data(2));
      expectEqual(-3, e.getCode());
      expectEqual("MIREQ_E_REPLY_TIMEOUT", e.getName());
      expectEqual("the social-security application could not be selected", e.getMeaning());
      expectEqual("", e.getDetail());
    });

    check("a failure says its code, name, meaning and detail", () -> {
      String missing = Paths.get("no-such-port").toAbsolutePath().toString();
      setenv("MIREQ_COM7", missing);
      MireqException e = expectThrows(MireqException.class, () -> Mireq.Dev_Connect(7, '0', 9600));
      expectEqual(-1, e.getCode());
      expectEqual("MIREQ_E_OPEN_PORT_FAILED", e.getName());
      expectEqual("opening the port failed", e.getMeaning());
      expect(e.getDetail().contains(missing), "detail names the device: " + e.getDetail());
      expect(e.getDetail().contains("No such file or directory"), "detail says why");
      expect(e.getMessage().contains(e.getDetail()), "the message carries the detail");
    });
  }
}
